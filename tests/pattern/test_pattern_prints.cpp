// The calibration prints, read back by the tests' own G-code replay: every print of every kind on
// three printers (the default, a bed with a negative origin and a 0.6 mm nozzle on 2.85 mm filament,
// a round delta bed) stays on the bed, lays beads of a sensible width, heats before it extrudes and
// cools at the end, and prints each item of its table with the item's value in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gcode_replay.h"
#include "pattern/pattern.h"
#include "pattern/print_profile.h"

namespace {

// Coordinates are written to a thousandth or so; a point this close to the outline is on it.
constexpr double kOnOutlineMm = 0.01;
// Shorter extrusions (corners, digits' dots) carry too few E digits to judge a width from.
constexpr double kShortestJudgedMm = 0.5;
constexpr double kNarrowestOfNozzle = 0.8;
constexpr double kWidestOfNozzle = 2.2;
constexpr double kFilamentTolerance = 0.02;
constexpr double kEstimateTolerance = 0.02;
// The estimate may leave out the moves of the start and end G-code (homing, the prime line, the
// park): seconds, where the header shows whole minutes.
constexpr double kEstimateStartEndS = 15;
constexpr double kVolumetricTolerance = 0.02;
constexpr double kFlowProportionTolerance = 0.01;

enum class TBed : uint8_t { kDefault, kNegativeOrigin, kRound };
enum class TRangeSize : uint8_t { kDefault, kShort };

struct TPrintCase {
  PatternKind kind;
  TBed bed;
  TRangeSize range;
};

// A bed of X −10…210, Y −15…205 with a 0.6 mm nozzle on 2.85 mm filament, firmware retraction and its
// own start and end G-code with slicer placeholders.
TPrintProfile NegativeOriginProfile() {
  TPrintProfile profile = DefaultPrintProfile();
  profile.name = "Bowden 0.6";
  profile.bedShape = {{-10, -15}, {210, -15}, {210, 205}, {-10, 205}};
  profile.nozzleDiameterMm = 0.6;
  profile.filamentDiameterMm = 2.85;
  profile.layerHeightMm = 0.3;
  profile.firstLayerHeightMm = 0.35;
  profile.temperatureC = 215;
  profile.firstLayerTemperatureC = 220;
  profile.bedTemperatureC = 60;
  profile.firstLayerBedTemperatureC = 65;
  profile.flowRatio = 1.0;
  profile.maxVolumetricSpeedMm3S = 15;
  profile.retractLengthMm = 6;
  profile.retractSpeedMmS = 25;
  profile.firmwareRetraction = true;
  profile.printSpeedMmS = 40;
  profile.firstLayerSpeedMmS = 20;
  profile.fanPercent = 80;
  profile.startGcode =
      "M140 S[first_layer_bed_temperature]\n"
      "M104 S[first_layer_temperature]\n"
      "G28\n"
      "M190 S[first_layer_bed_temperature]\n"
      "M109 S{first_layer_temperature[0]}\n";
  profile.endGcode = "M104 S0\nM140 S0\nM107\nG91\nG1 Z5 F600\nG90\nM84\n";
  return profile;
}

// A delta: a round bed of radius 100 mm centred on 0,0 as a polygon of 64 points, 300 mm high.
TPrintProfile RoundProfile() {
  constexpr int kPoints = 64;
  constexpr double kRadiusMm = 100;
  TPrintProfile profile = DefaultPrintProfile();
  profile.name = "Delta";
  profile.bedShape.clear();
  for (int i = 0; i < kPoints; ++i) {
    const double angle = 2 * std::numbers::pi * i / kPoints;
    profile.bedShape.push_back({kRadiusMm * std::cos(angle), kRadiusMm * std::sin(angle)});
  }
  profile.maxPrintHeightMm = 300;
  profile.retractLengthMm = 1.5;
  return profile;
}

TPrintProfile ProfileOf(TBed bed) {
  switch (bed) {
    case TBed::kNegativeOrigin: return NegativeOriginProfile();
    case TBed::kRound: return RoundProfile();
    case TBed::kDefault: break;
  }
  return DefaultPrintProfile();
}

double Direction(const PatternKindInfo& info) {
  return info.to < info.from ? -1 : 1;
}

// The kind's default range, or a short one of three items from the same start (the first-layer
// patches: half the default side).
PatternRange RangeOf(const PatternKindInfo& info, TRangeSize size) {
  if (size == TRangeSize::kDefault) return {info.from, info.to, info.step};
  if (info.from == info.to) return {info.from / 2, info.from / 2, info.step};
  return {info.from, info.from + 2 * std::abs(info.step) * Direction(info), info.step};
}

std::string CaseName(const TPrintCase& printCase) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(PatternKindOf(printCase.kind).name)) {
    if (c == '-') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  switch (printCase.bed) {
    case TBed::kDefault: name += "_DefaultBed"; break;
    case TBed::kNegativeOrigin: name += "_NegativeOrigin"; break;
    case TBed::kRound: name += "_RoundBed"; break;
  }
  if (printCase.range == TRangeSize::kShort) name += "_ShortRange";
  return name;
}

// gtest shows a failing case's parameter by this, not as bytes.
void PrintTo(const TPrintCase& c, std::ostream* out) {
  *out << CaseName(c);
}

// Every print of the kinds on every printer, or of every kind when none is named.
std::vector<TPrintCase> CasesOf(std::vector<PatternKind> kinds = {}) {
  std::vector<TPrintCase> cases;
  for (const PatternKindInfo& info : PatternKinds()) {
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), info.kind) == kinds.end()) continue;
    for (const TBed bed : {TBed::kDefault, TBed::kNegativeOrigin, TBed::kRound}) {
      for (const TRangeSize range : {TRangeSize::kDefault, TRangeSize::kShort}) cases.push_back({info.kind, bed, range});
    }
  }
  return cases;
}

// The printers whose retraction print varies M207 (firmware retraction) beside the prints that vary
// K and the nozzle's temperature.
std::vector<TPrintCase> SettingCases() {
  std::vector<TPrintCase> cases = CasesOf({PatternKind::kPaLine, PatternKind::kPaPattern, PatternKind::kTemperature});
  for (const TPrintCase& c : CasesOf({PatternKind::kRetraction})) {
    if (ProfileOf(c.bed).firmwareRetraction) cases.push_back(c);
  }
  return cases;
}

std::string ParamName(const ::testing::TestParamInfo<TPrintCase>& info) {
  return CaseName(info.param);
}

// A line of the table in the G-code's leading comments.
struct TTableRow {
  int number = 0;
  bool level = false;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  double bottomMm = 0, topMm = 0;
  std::string what;
  std::string text;
};

class TReader {
 public:
  explicit TReader(std::string_view text) : text_(text) {}
  bool Number(double& value) {
    const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (error != std::errc()) return false;
    text_.remove_prefix(static_cast<size_t>(end - text_.data()));
    return true;
  }
  bool Literal(std::string_view literal) {
    if (text_.substr(0, literal.size()) != literal) return false;
    text_.remove_prefix(literal.size());
    return true;
  }
  std::string_view Rest() const { return text_; }

 private:
  std::string_view text_;
};

// "<n>: X<x0>-<x1> Y<y0>-<y1>: <what>" or "<n>: <bottom>-<top> мм: <what>"; null for other comments.
std::optional<TTableRow> ParseTableRow(std::string_view comment) {
  TTableRow row;
  row.text = comment;
  TReader reader(comment);
  double number = 0;
  if (!reader.Number(number) || number < 1 || number != std::floor(number) || !reader.Literal(": ")) return std::nullopt;
  row.number = static_cast<int>(number);
  if (reader.Literal("X")) {
    if (!reader.Number(row.x0) || !reader.Literal("-") || !reader.Number(row.x1) || !reader.Literal(" Y") ||
        !reader.Number(row.y0) || !reader.Literal("-") || !reader.Number(row.y1))
      return std::nullopt;
  } else {
    row.level = true;
    if (!reader.Number(row.bottomMm) || !reader.Literal("-") || !reader.Number(row.topMm) || !reader.Literal(" мм"))
      return std::nullopt;
  }
  if (!reader.Literal(": ")) return std::nullopt;
  row.what = reader.Rest();
  return row;
}

// The last number in the text: "M900 K0.04" 0.04, "12 мм³/с" 12.
std::optional<double> LastNumber(std::string_view text) {
  const size_t last = text.find_last_of("0123456789");
  if (last == std::string_view::npos) return std::nullopt;
  size_t first = text.find_last_not_of("0123456789.", last);
  first = first == std::string_view::npos ? 0 : text[first] == '-' ? first : first + 1;
  double value = 0;
  if (std::from_chars(text.data() + first, text.data() + last + 1, value).ec != std::errc()) return std::nullopt;
  return value;
}

// A print made and replayed once for all the tests of its case.
struct TMadePrint {
  TPrintProfile profile;
  PatternRange range;
  std::optional<Pattern> pattern;
  std::string refusal;  // the PatternError's text when the generator refused
  TReplay replay;
  std::vector<std::string> comments;
  std::vector<TTableRow> table;
};

const TMadePrint& Made(const TPrintCase& c) {
  static std::map<std::tuple<PatternKind, TBed, TRangeSize>, std::unique_ptr<TMadePrint>> made;
  std::unique_ptr<TMadePrint>& print = made[{c.kind, c.bed, c.range}];
  if (print) return *print;
  print = std::make_unique<TMadePrint>();
  print->profile = ProfileOf(c.bed);
  print->range = RangeOf(PatternKindOf(c.kind), c.range);
  try {
    print->pattern = MakePattern(c.kind, print->profile, print->range);
  } catch (const PatternError& error) {
    print->refusal = error.what();
    return *print;
  }
  print->replay = ReplayGcode(print->pattern->gcode);
  print->comments = LeadingComments(print->pattern->gcode);
  for (const std::string& comment : print->comments) {
    if (std::optional<TTableRow> row = ParseTableRow(comment)) print->table.push_back(*row);
  }
  return *print;
}

// Counts the breaches of one rule and keeps the first for the message.
class TBreaches {
 public:
  explicit TBreaches(std::string rule) : rule_(std::move(rule)) {}
  void Add(const std::string& example) {
    if (count_++ == 0) first_ = example;
  }
  ::testing::AssertionResult None() const {
    if (count_ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << rule_ << ": broken " << count_ << " times, first at " << first_;
  }

 private:
  std::string rule_;
  size_t count_ = 0;
  std::string first_;
};

std::string At(const TReplayExtrusion& e) {
  std::ostringstream text;
  text << "line " << e.line << " (X" << e.x0 << " Y" << e.y0 << " → X" << e.x1 << " Y" << e.y1 << " Z" << e.z << ")";
  return text.str();
}

double FilamentAreaMm2(const TPrintProfile& profile) {
  return std::numbers::pi * profile.filamentDiameterMm * profile.filamentDiameterMm / 4;
}

double DistanceToOutline(const std::vector<TBedPoint>& outline, double x, double y) {
  double nearest = INFINITY;
  for (size_t i = 0; i < outline.size(); ++i) {
    const TBedPoint& a = outline[i];
    const TBedPoint& b = outline[(i + 1) % outline.size()];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    nearest = std::min(nearest, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
  }
  return nearest;
}

bool OnBed(const std::vector<TBedPoint>& outline, double x, double y) {
  return InsideBed(outline, x, y) || DistanceToOutline(outline, x, y) <= kOnOutlineMm;
}

bool InBox(const PatternItem& item, double x, double y) {
  return x >= item.x0 - kOnOutlineMm && x <= item.x1 + kOnOutlineMm && y >= item.y0 - kOnOutlineMm &&
         y <= item.y1 + kOnOutlineMm;
}

bool InLevel(const PatternItem& item, double z) {
  return z > item.bottomMm + kOnOutlineMm && z <= item.topMm + kOnOutlineMm;
}

// The extrusion lies in the item: wholly in its box, or at a height within its level.
bool InItem(const PatternKindInfo& info, const PatternItem& item, const TReplayExtrusion& e) {
  return info.levels ? InLevel(item, e.z) : InBox(item, e.x0, e.y0) && InBox(item, e.x1, e.y1);
}

bool InLines(const PatternItem& item, uint64_t line) {
  return line >= item.firstLine && line <= item.lastLine;
}

// The bead width the rounded-rectangle model gives for this E over this length and layer.
double BeadWidthMm(double eMm, double lengthMm, double layerMm, double flowRatio, double filamentAreaMm2) {
  const double area = eMm * filamentAreaMm2 / (lengthMm * flowRatio);
  return area / layerMm + layerMm * (1 - std::numbers::pi / 4);
}

// The one item whose box or level holds the extrusion, or null when none or several do.
const PatternItem* OnlyItemHolding(const Pattern& pattern, const TReplayExtrusion& e) {
  const PatternKindInfo& info = PatternKindOf(pattern.kind);
  const PatternItem* holder = nullptr;
  for (const PatternItem& item : pattern.items) {
    if (!InItem(info, item, e)) continue;
    if (holder) return nullptr;
    holder = &item;
  }
  return holder;
}

class PatternPrintTest : public ::testing::TestWithParam<TPrintCase> {
 protected:
  void SetUp() override {
    print_ = &Made(GetParam());
    ASSERT_TRUE(print_->pattern) << "the generator refused a printable range: " << print_->refusal;
    ASSERT_FALSE(print_->replay.extrusions.empty()) << "a print extrudes";
  }
  const Pattern& P() const { return *print_->pattern; }
  const TReplay& R() const { return print_->replay; }
  const TPrintProfile& Profile() const { return print_->profile; }
  const PatternKindInfo& Info() const { return PatternKindOf(P().kind); }
  const TReplayState& StateAt(uint64_t line) const { return R().states[line]; }

  const TMadePrint* print_ = nullptr;
};

TEST_P(PatternPrintTest, IsGcodeTheReplayKnows) {
  EXPECT_TRUE(R().problems.empty()) << "every line is a known command with sound numbers; first: "
                                    << (R().problems.empty() ? "" : R().problems.front());
  EXPECT_TRUE(R().axisResetLines.empty()) << "the print never redefines where X, Y or Z are (G92); line "
                                          << (R().axisResetLines.empty() ? 0 : R().axisResetLines.front());
  EXPECT_TRUE(R().extrusionsWhileRetracted.empty())
      << "filament pulled back is pushed out again before the next extrusion; line "
      << (R().extrusionsWhileRetracted.empty() ? 0 : R().extrusionsWhileRetracted.front());
  if (P().kind == PatternKind::kFlow) {
    EXPECT_TRUE(R().flowOverrideLines.empty()) << "the flow blocks vary E itself, never the firmware's M221";
  }
}

TEST_P(PatternPrintTest, StaysOnTheBedAndBelowTheTop) {
  TBreaches outside("every head position lies on the bed outline");
  TBreaches height("the head stays between the bed and the printable height");
  for (const TReplayPosition& p : R().positions) {
    if (!std::isnan(p.x) && !std::isnan(p.y) && !OnBed(Profile().bedShape, p.x, p.y))
      outside.Add("line " + std::to_string(p.line) + " X" + std::to_string(p.x) + " Y" + std::to_string(p.y));
    if (!std::isnan(p.z) && (p.z < 0 || p.z > Profile().maxPrintHeightMm))
      height.Add("line " + std::to_string(p.line) + " Z" + std::to_string(p.z));
  }
  EXPECT_TRUE(outside.None());
  EXPECT_TRUE(height.None());
}

TEST_P(PatternPrintTest, BeadsAreAsWideAsTheNozzleAllows) {
  const double area = FilamentAreaMm2(Profile());
  TBreaches width("every bead is 0.8…2.2 nozzle widths wide by the rounded-rectangle model");
  TBreaches layer("every extrusion lays a layer thinner than the nozzle");
  for (const TReplayExtrusion& e : R().extrusions) {
    if (!(e.layerMm > 0 && e.layerMm <= Profile().nozzleDiameterMm)) layer.Add(At(e) + " layer " + std::to_string(e.layerMm));
    if (e.LengthMm() < kShortestJudgedMm || !(e.layerMm > 0)) continue;
    double flowRatio = Profile().flowRatio;
    if (P().kind == PatternKind::kFlow) {
      if (const PatternItem* item = OnlyItemHolding(P(), e)) flowRatio = item->value;
    }
    flowRatio *= StateAt(e.line).flowPercent / 100;
    const double w = BeadWidthMm(e.e, e.LengthMm(), e.layerMm, flowRatio, area);
    if (w < kNarrowestOfNozzle * Profile().nozzleDiameterMm || w > kWidestOfNozzle * Profile().nozzleDiameterMm)
      width.Add(At(e) + " width " + std::to_string(w));
  }
  EXPECT_TRUE(width.None());
  EXPECT_TRUE(layer.None());
}

// Items print one after another, some several layers high: the head never travels or prints lower
// than what it laid before along its way.
TEST_P(PatternPrintTest, NeverRunsIntoWhatItPrinted) {
  constexpr double kCellMm = 0.5;
  constexpr double kStepMm = 0.5;
  constexpr double kClearanceMm = 0.1;
  const TBedBox box = BedBox(Profile().bedShape);
  const auto columns = static_cast<size_t>(std::ceil((box.maxX - box.minX) / kCellMm)) + 1;
  const auto rows = static_cast<size_t>(std::ceil((box.maxY - box.minY) / kCellMm)) + 1;
  std::vector<float> laid(columns * rows, 0);  // the top of what lies in each cell
  const auto cell = [&](double x, double y) -> float& {
    const auto index = [](double at, double from, size_t count) {
      return std::min(count - 1, static_cast<size_t>(std::max(0.0, std::round((at - from) / kCellMm))));
    };
    return laid[index(y, box.minY, rows) * columns + index(x, box.minX, columns)];
  };
  TBreaches hits("the head never moves lower than the top of what it printed in its way");
  const auto walk = [&](uint64_t line, double x0, double y0, double z0, double x1, double y1, double z1, bool lays) {
    const auto steps = std::max(1, static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) / kStepMm)));
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      const double x = x0 + t * (x1 - x0);
      const double y = y0 + t * (y1 - y0);
      const double z = z0 + t * (z1 - z0);
      float& top = cell(x, y);
      if (top > z + kClearanceMm) {
        hits.Add("line " + std::to_string(line) + " at X" + std::to_string(x) + " Y" + std::to_string(y) + " Z" +
                 std::to_string(z) + " below " + std::to_string(top));
      }
      if (lays) top = std::max(top, static_cast<float>(z));
    }
  };
  size_t travel = 0;
  for (const TReplayExtrusion& e : R().extrusions) {
    for (; travel < R().travels.size() && R().travels[travel].line < e.line; ++travel) {
      const TReplayTravel& m = R().travels[travel];
      walk(m.line, m.x0, m.y0, m.z0, m.x1, m.y1, m.z1, false);
    }
    walk(e.line, e.x0, e.y0, e.z, e.x1, e.y1, e.z, true);
  }
  EXPECT_TRUE(hits.None());
}

// Only the max-flow column goes past the filament's max volumetric speed: it is what it measures.
TEST_P(PatternPrintTest, KeepsToTheFilamentsMaxVolumetricSpeed) {
  if (P().kind == PatternKind::kMaxFlow) return;  // the column goes past the limit on purpose
  ASSERT_GT(Profile().maxVolumetricSpeedMm3S, 0) << "every printer of these cases has a limit";
  const double area = FilamentAreaMm2(Profile());
  TBreaches fast("no extrusion pushes more filament than max_volumetric_speed allows (2 % for rounding)");
  for (const TReplayExtrusion& e : R().extrusions) {
    if (e.LengthMm() < kShortestJudgedMm) continue;
    const double mm3s = e.e * area * e.feedMmS / e.LengthMm();
    if (mm3s > Profile().maxVolumetricSpeedMm3S * (1 + kVolumetricTolerance))
      fast.Add(At(e) + " pushes " + std::to_string(mm3s) + " mm³/s");
  }
  EXPECT_TRUE(fast.None());
}

TEST_P(PatternPrintTest, HeatsBeforeExtrudingAndCoolsAtTheEnd) {
  const uint64_t first = R().extrusions.front().line;
  const TReplayState& atFirst = StateAt(first);
  EXPECT_GT(atFirst.nozzleC, 0) << "the nozzle is hot when extrusion starts";
  EXPECT_GT(atFirst.bedC, 0) << "the bed is heated when extrusion starts";
  bool nozzleWaited = false;
  bool bedWaited = false;
  for (const TReplayWait& wait : R().waits) {
    if (wait.line >= first) break;
    if (wait.bed) {
      bedWaited = bedWaited || wait.targetC == atFirst.bedC;
    } else {
      nozzleWaited = nozzleWaited || wait.targetC == atFirst.nozzleC;
    }
  }
  EXPECT_TRUE(nozzleWaited) << "M109 waits for the nozzle's first-layer target before the first extrusion";
  EXPECT_TRUE(bedWaited) << "M190 waits for the bed's first-layer target before the first extrusion";

  const TReplayState& end = R().states.back();
  EXPECT_EQ(end.nozzleC, 0) << "the nozzle heater is off at the end";
  EXPECT_EQ(end.bedC, 0) << "the bed heater is off at the end";
  EXPECT_EQ(end.fanPercent, 0) << "the fan is off at the end";

  TBreaches fan("the first layer prints without the fan");
  const double firstLayerZ = R().extrusions.front().z;
  for (const TReplayExtrusion& e : R().extrusions) {
    if (std::abs(e.z - firstLayerZ) < 1e-6 && StateAt(e.line).fanPercent != 0) fan.Add(At(e));
  }
  EXPECT_TRUE(fan.None());
}

// The table of the G-code's header is the pattern's items, and the items' values step through the
// range.
TEST_P(PatternPrintTest, TableListsTheItemsOfTheRange) {
  const PatternRange& range = print_->range;
  const std::vector<PatternItem>& items = P().items;
  const size_t expected =
      Info().from == Info().to ? 0 : static_cast<size_t>(std::llround(std::abs(range.to - range.from) / range.step)) + 1;
  if (expected > 0) {
    EXPECT_EQ(items.size(), expected) << "one item per step from the range's start to its end";
  }
  ASSERT_FALSE(items.empty());
  ASSERT_EQ(print_->table.size(), items.size()) << "the header's table has a line per item";
  const double half = 0.5 * std::pow(10.0, -Info().decimals) + 1e-9;
  for (size_t i = 0; i < items.size(); ++i) {
    const PatternItem& item = items[i];
    const TTableRow& row = print_->table[i];
    SCOPED_TRACE(row.text);
    EXPECT_EQ(item.number, static_cast<int>(i + 1));
    EXPECT_EQ(row.number, item.number);
    EXPECT_EQ(row.text, PatternItemLine(P(), item)) << "the header holds PatternItemLine";
    EXPECT_EQ(row.what, item.what);
    EXPECT_NEAR(LastNumber(item.what).value_or(NAN), item.value, half) << "the table's text ends with the value";
    EXPECT_EQ(row.level, Info().levels);
    if (row.level) {
      EXPECT_NEAR(row.bottomMm, item.bottomMm, 0.051);
      EXPECT_NEAR(row.topMm, item.topMm, 0.051);
      EXPECT_LT(item.bottomMm, item.topMm);
      if (i > 0) {
        EXPECT_NEAR(item.bottomMm, items[i - 1].topMm, 1e-6) << "levels follow each other";
      }
    } else {
      EXPECT_NEAR(row.x0, item.x0, 0.051);
      EXPECT_NEAR(row.x1, item.x1, 0.051);
      EXPECT_NEAR(row.y0, item.y0, 0.051);
      EXPECT_NEAR(row.y1, item.y1, 0.051);
      EXPECT_LE(item.x0, item.x1);
      EXPECT_LE(item.y0, item.y1);
    }
    double stepped = range.from + static_cast<double>(i) * std::abs(range.step) * (range.to < range.from ? -1 : 1);
    // A flow item's value is the ratio to enter: the profile's, changed by the item's percent.
    if (P().kind == PatternKind::kFlow) stepped = Profile().flowRatio * (100 + stepped) / 100;
    EXPECT_NEAR(item.value, stepped, half) << "item " << i + 1 << " is " << i << " steps from the start";
  }
}

// The header's time and filament agree with the moves and the E of the G-code.
TEST_P(PatternPrintTest, EstimatesTheTimeAndFilament) {
  std::optional<double> minutes;
  std::optional<double> metres;
  std::optional<double> grams;
  for (const std::string& comment : print_->comments) {
    TReader reader(comment);
    if (reader.Literal("Время печати: ~")) {
      double hours = 0;
      double value = 0;
      if (reader.Number(value) && reader.Literal(" ч ")) {
        hours = value;
        if (!reader.Number(value)) continue;
      }
      if (reader.Literal(" мин") && reader.Rest().empty()) minutes = hours * 60 + value;
    } else if (reader.Literal("Пластик: ")) {
      double m = 0;
      double g = 0;
      if (reader.Number(m) && reader.Literal(" м, ") && reader.Number(g) && reader.Literal(" г") && reader.Rest().empty()) {
        metres = m;
        grams = g;
      }
    }
  }
  ASSERT_TRUE(minutes) << "the header tells the print time: \"Время печати: ~N мин\"";
  ASSERT_TRUE(metres && grams) << "the header tells the filament: \"Пластик: M м, G г\"";

  // G10 and G11 move the filament by the M207 length (the profile's when the firmware keeps its own)
  // at the profile's retraction speed.
  double movesS = R().movesS;
  for (const TReplayRetraction& r : R().retractions) {
    if (r.firmware) movesS += 2 * (std::isnan(r.lengthMm) ? Profile().retractLengthMm : r.lengthMm) / Profile().retractSpeedMmS;
  }
  EXPECT_NEAR(P().estimatedS, movesS, kEstimateTolerance * movesS + kEstimateStartEndS)
      << "the estimate is the moves' lengths at their feed rates";
  EXPECT_NEAR(*minutes, P().estimatedS / 60, 1) << "the header shows the estimate in whole minutes";
  EXPECT_NEAR(P().filamentMm, R().netEMm, kFilamentTolerance * R().netEMm) << "the filament is the E the print pushes";
  EXPECT_NEAR(*metres * 1000, P().filamentMm, 5.01) << "the header shows the filament in metres to 0.01";
  const double expectedG = P().filamentMm * FilamentAreaMm2(Profile()) * Profile().filamentDensityGCm3 / 1000;
  EXPECT_NEAR(P().filamentG, expectedG, 0.01 * expectedG) << "the mass is the filament's volume at the density";
  EXPECT_NEAR(*grams, P().filamentG, 0.051) << "the header shows the mass to 0.1 g";
}

// Each item's lines hold its own extrusions, those of no other; and the preview's strokes are the
// G-code's extrusions.
TEST_P(PatternPrintTest, ItemLinesHoldTheItemsExtrusions) {
  const std::vector<PatternItem>& items = P().items;
  for (const PatternItem& item : items) {
    EXPECT_GE(item.firstLine, 1u);
    EXPECT_LE(item.firstLine, item.lastLine);
    EXPECT_LE(item.lastLine, R().lineCount);
  }
  ASSERT_EQ(P().strokes.size(), R().extrusions.size()) << "the preview draws every extrusion of the G-code once";
  TBreaches strokes("each stroke is the extrusion of the G-code at its place");
  TBreaches claimed("a stroke of an item lies in the item's box or level and between its lines");
  TBreaches others("an extrusion between an item's lines belongs to that item");
  for (size_t i = 0; i < R().extrusions.size(); ++i) {
    const TReplayExtrusion& e = R().extrusions[i];
    const PatternStroke& s = P().strokes[i];
    constexpr double kFloatMm = 2e-3;
    if (std::abs(s.x0 - e.x0) > kFloatMm || std::abs(s.y0 - e.y0) > kFloatMm || std::abs(s.x1 - e.x1) > kFloatMm ||
        std::abs(s.y1 - e.y1) > kFloatMm || std::abs(s.z1 - e.z) > kFloatMm)
      strokes.Add(At(e));
    if (s.item < -1 || s.item >= static_cast<int32_t>(items.size())) {
      strokes.Add(At(e) + " item " + std::to_string(s.item));
      continue;
    }
    if (s.item >= 0) {
      const PatternItem& item = items[static_cast<size_t>(s.item)];
      if (!InItem(Info(), item, e) || !InLines(item, e.line))
        claimed.Add(At(e) + " item " + std::to_string(item.number));
    }
    for (const PatternItem& item : items) {
      if (InLines(item, e.line) && s.item != item.number - 1)
        others.Add(At(e) + " between the lines of item " + std::to_string(item.number));
    }
  }
  EXPECT_TRUE(strokes.None());
  EXPECT_TRUE(claimed.None());
  EXPECT_TRUE(others.None());
  for (const PatternItem& item : items) {
    const bool any = std::any_of(P().strokes.begin(), P().strokes.end(),
                                 [&](const PatternStroke& s) { return s.item == item.number - 1; });
    EXPECT_TRUE(any) << "item " << item.number << " has extrusions of its own";
  }
}

// Extrusions that one item's box or level alone holds print with that item's value in force, and
// from the item's first line on its value is in force.
// The prints whose value is a setting: K, the nozzle's target, the M207 length.
class SettingPrintTest : public PatternPrintTest {};

TEST_P(SettingPrintTest, ItemsPrintWithTheirValue) {
  const PatternKind kind = P().kind;
  const auto inForce = [&](uint64_t line) {
    switch (kind) {
      case PatternKind::kTemperature: return StateAt(line).nozzleC;
      case PatternKind::kRetraction: return StateAt(line).firmwareRetractMm;
      default: return StateAt(line).k;
    }
  };
  TBreaches value("an item's extrusions print with the item's value in force");
  std::map<int, int> judged;
  for (const TReplayExtrusion& e : R().extrusions) {
    const PatternItem* item = OnlyItemHolding(P(), e);
    if (!item) continue;
    ++judged[item->number];
    if (!(std::abs(inForce(e.line) - item->value) <= 1e-6))
      value.Add(At(e) + " in item " + std::to_string(item->number) + " with " + std::to_string(inForce(e.line)));
  }
  EXPECT_TRUE(value.None());
  EXPECT_EQ(judged.size(), P().items.size()) << "every item has extrusions that its box or level alone holds";
  for (const PatternItem& item : P().items) {
    EXPECT_NEAR(inForce(item.firstLine), item.value, 1e-6)
        << "the value of item " << item.number << " is in force from its first line";
  }
}

// Each retraction level pulls back by its own length on the travels within it.
class RetractionPrintTest : public PatternPrintTest {};

TEST_P(RetractionPrintTest, LevelsRetractTheirLength) {
  for (const PatternItem& item : P().items) {
    uint64_t from = UINT64_MAX;
    uint64_t to = 0;
    for (const TReplayExtrusion& e : R().extrusions) {
      if (!InLevel(item, e.z)) continue;
      from = std::min(from, e.line);
      to = std::max(to, e.line);
    }
    ASSERT_LT(from, to) << "level " << item.number << " has extrusions";
    int count = 0;
    for (const TReplayRetraction& r : R().retractions) {
      if (r.line < from || r.line > to) continue;
      ++count;
      EXPECT_EQ(r.firmware, Profile().firmwareRetraction) << "line " << r.line << ": the profile's kind of retraction";
      EXPECT_NEAR(r.lengthMm, item.value, 1e-6) << "line " << r.line << " retracts level " << item.number << "'s length";
    }
    if (item.value > 0) {
      EXPECT_GT(count, 0) << "level " << item.number << " retracts on its travels";
    }
  }
}

// Each level of the max-flow column pushes its own mm³/s of filament.
class MaxFlowPrintTest : public PatternPrintTest {};

TEST_P(MaxFlowPrintTest, LevelsExtrudeTheirFlow) {
  const double area = FilamentAreaMm2(Profile());
  TBreaches flow("every extrusion of a level pushes the level's mm³/s (within 2 %)");
  for (const PatternItem& item : P().items) {
    int judged = 0;
    for (const TReplayExtrusion& e : R().extrusions) {
      if (!InLevel(item, e.z) || e.LengthMm() < kShortestJudgedMm) continue;
      ++judged;
      const double mm3s = e.e * area * e.feedMmS / e.LengthMm();
      if (std::abs(mm3s - item.value) > kVolumetricTolerance * item.value)
        flow.Add(At(e) + " level " + std::to_string(item.number) + " pushes " + std::to_string(mm3s) + " mm³/s");
    }
    EXPECT_GT(judged, 0) << "level " << item.number << " has extrusions";
  }
  EXPECT_TRUE(flow.None());
}

// The flow blocks lay E in proportion to their ratios: per layer, the E per mm of a block's main kind
// of line to that of the first block is the ratio of their values.
class FlowPrintTest : public PatternPrintTest {};

TEST_P(FlowPrintTest, BlocksExtrudeInProportion) {
  // block index → layer top (0.1 µm) → E per mm (to 0.1 %) → length laid at it
  std::map<int, std::map<long long, std::map<long long, double>>> laid;
  for (const TReplayExtrusion& e : R().extrusions) {
    if (e.LengthMm() < kShortestJudgedMm) continue;
    const PatternItem* item = OnlyItemHolding(P(), e);
    if (!item) continue;
    const double perMm = e.e / e.LengthMm();
    laid[item->number][std::llround(e.z * 1e4)][std::llround(std::log(perMm) * 1000)] += e.LengthMm();
  }
  ASSERT_EQ(laid.size(), P().items.size()) << "every block has extrusions of its own";
  const auto mainPerMm = [](const std::map<long long, double>& perMm) {
    const auto main = std::max_element(perMm.begin(), perMm.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return std::exp(static_cast<double>(main->first) / 1000);
  };
  const PatternItem& reference = P().items.front();
  for (const PatternItem& item : P().items) {
    int compared = 0;
    for (const auto& [layer, perMm] : laid[item.number]) {
      const auto referenceLayer = laid[reference.number].find(layer);
      if (referenceLayer == laid[reference.number].end()) continue;
      ++compared;
      const double ratio = mainPerMm(perMm) / mainPerMm(referenceLayer->second);
      EXPECT_NEAR(ratio, item.value / reference.value, kFlowProportionTolerance * item.value / reference.value)
          << "block " << item.number << " at Z" << static_cast<double>(layer) / 1e4;
    }
    EXPECT_GT(compared, 0) << "block " << item.number << " has layers at the first block's heights";
  }
}

// The first-layer patches are single layers at the first-layer height, as wide as the range says.
class FirstLayerPrintTest : public PatternPrintTest {};

TEST_P(FirstLayerPrintTest, PatchesHaveTheirSide) {
  for (const TReplayExtrusion& e : R().extrusions) {
    if (OnlyItemHolding(P(), e)) {
      EXPECT_NEAR(e.z, Profile().firstLayerHeightMm, 1e-6) << At(e) << ": a patch is one first layer";
    }
  }
  for (const PatternItem& item : P().items) {
    EXPECT_NEAR(item.value, print_->range.from, 1e-9);
    EXPECT_NEAR(item.x1 - item.x0, item.value, 1.5 * Profile().nozzleDiameterMm) << "patch " << item.number;
    EXPECT_NEAR(item.y1 - item.y0, item.value, 1.5 * Profile().nozzleDiameterMm) << "patch " << item.number;
  }
}

struct TRefusalCase {
  const char* name;
  PatternKind kind;
  PatternRange range;
  void (*spoil)(TPrintProfile&);
};

void PrintTo(const TRefusalCase& c, std::ostream* out) {
  *out << c.name;
}

void KeepProfile(TPrintProfile&) {}

class PatternRefusalTest : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(PatternRefusalTest, RefusesInRussianBeforeWriting) {
  TPrintProfile profile = DefaultPrintProfile();
  GetParam().spoil(profile);
  try {
    const Pattern pattern = MakePattern(GetParam().kind, profile, GetParam().range);
    ADD_FAILURE() << "made a print of " << pattern.gcode.size() << " bytes";
  } catch (const PatternError& error) {
    const std::string text = error.what();
    // Cyrillic letters are U+0400…U+04FF: 0xD0 or 0xD1 leads their UTF-8 bytes.
    EXPECT_TRUE(text.find('\xD0') != std::string::npos || text.find('\xD1') != std::string::npos)
        << "the user reads why in Russian: " << text;
  }
}

std::vector<TRefusalCase> RefusalCases() {
  return {
      // A step of 0 never reaches the end.
      {"StepZero", PatternKind::kPaLine, {0, 0.1, 0}, KeepProfile},
      // The end is not a whole number of steps from the start.
      {"EndBetweenSteps", PatternKind::kPaLine, {0, 0.1, 0.003}, KeepProfile},
      // 5001 lines, 1001 chevrons, 101 blocks, 991 levels: more than the bed or the height holds.
      {"TooManyLines", PatternKind::kPaLine, {0, 10, 0.002}, KeepProfile},
      {"TooManyChevrons", PatternKind::kPaPattern, {0, 5, 0.005}, KeepProfile},
      {"TooManyFlowBlocks", PatternKind::kFlow, {-50, 50, 1}, KeepProfile},
      {"TooManyMaxFlowLevels", PatternKind::kMaxFlow, {5, 500, 0.5}, KeepProfile},
      {"PatchWiderThanTheBed", PatternKind::kFirstLayer, {300, 300, 1}, KeepProfile},
      // Thirteen levels of a tower do not fit under 20 mm.
      {"TowerTallerThanThePrinter", PatternKind::kTemperature, {250, 190, 5},
       [](TPrintProfile& p) { p.maxPrintHeightMm = 20; }},
      // Temperatures no hot end prints at.
      {"TemperatureAboveAllowed", PatternKind::kTemperature, {600, 580, 5}, KeepProfile},
      {"TemperatureBelowAllowed", PatternKind::kTemperature, {100, 80, 5}, KeepProfile},
      // Profile faults.
      {"NozzleOfZero", PatternKind::kFlow, {-10, 10, 5}, [](TPrintProfile& p) { p.nozzleDiameterMm = 0; }},
      {"OutlineOfTwoPoints", PatternKind::kRetraction, {0, 2, 0.5},
       [](TPrintProfile& p) { p.bedShape = {{0, 0}, {220, 220}}; }},
  };
}

INSTANTIATE_TEST_SUITE_P(Faults, PatternRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<TRefusalCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(EveryKindOnThreePrinters, PatternPrintTest, ::testing::ValuesIn(CasesOf()), ParamName);
INSTANTIATE_TEST_SUITE_P(Prints, SettingPrintTest, ::testing::ValuesIn(SettingCases()), ParamName);
INSTANTIATE_TEST_SUITE_P(Prints, RetractionPrintTest, ::testing::ValuesIn(CasesOf({PatternKind::kRetraction})),
                         ParamName);
INSTANTIATE_TEST_SUITE_P(Prints, MaxFlowPrintTest, ::testing::ValuesIn(CasesOf({PatternKind::kMaxFlow})), ParamName);
INSTANTIATE_TEST_SUITE_P(Prints, FlowPrintTest, ::testing::ValuesIn(CasesOf({PatternKind::kFlow})), ParamName);
INSTANTIATE_TEST_SUITE_P(Prints, FirstLayerPrintTest, ::testing::ValuesIn(CasesOf({PatternKind::kFirstLayer})),
                         ParamName);

}  // namespace
