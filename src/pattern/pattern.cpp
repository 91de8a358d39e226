// The calibration prints: their kinds, the checks of a range, the dispatch to the generators and the
// header of the G-code; see pattern.h.
#include "pattern/pattern.h"

#include <algorithm>
#include <cmath>

#include "gcode/gcode.h"
#include "pattern/bed_area.h"
#include "pattern/extrusion.h"
#include "pattern/gcode_strokes.h"
#include "pattern/pattern_generators.h"
#include "pattern/pattern_writer.h"
#include "pattern/profile_gcode.h"

namespace {

// Turns a kind, a print profile and a range into a whole G-code program with its items, strokes
// and estimates. MakePattern checks the profile, Steps makes checked values of the range, and
// WriteBody hands them to the kind's generator. The header stands first in the text but is built
// after the body, because it lists the items and totals the body produces. The items' line numbers
// are then shifted by the lines put before the body. Bad input and a lack of room both end in a
// PatternError.
constexpr std::array<PatternKindInfo, 7> kKinds = {{
    {PatternKind::kPaLine, "pa-line", "Linear advance: линии", "K", false, 0, 0.1, 0.005, 3},
    {PatternKind::kPaPattern, "pa-pattern", "Linear advance: уголки", "K", false, 0, 0.08, 0.005, 3},
    {PatternKind::kFlow, "flow", "Коэффициент потока", "", false, -10, 10, 5, 3},
    {PatternKind::kFirstLayer, "first-layer", "Первый слой", "мм", false, 30, 30, 0, 1},
    {PatternKind::kMaxFlow, "max-flow", "Максимальный расход", "мм³/с", true, 5, 20, 1, 1},
    {PatternKind::kRetraction, "retraction", "Длина ретракта", "мм", true, 0, 2, 0.2, 2},
    {PatternKind::kTemperature, "temperature", "Температурная башня", "°C", true, 230, 190, 5, 0},
}};

// No range gives more items than this; the bed or the height usually allows far fewer.
constexpr double kMaxItems = 1000;
// A range is a whole number of steps when it misses one by no more than this share.
constexpr double kWholeStepsTolerance = 1e-9;
// The first-layer print has a patch at each corner and one in the middle.
constexpr size_t kFirstLayerPatches = 5;

// Both ends are allowed. The message is a string literal, so the bare pointer stays valid.
struct TValueBounds {
  double min;
  double max;
  const char* message;
};

// The bounds apply to the number as entered: for the flow that is the change in percent, not the
// resulting ratio.
TValueBounds BoundsOf(PatternKind kind) {
  switch (kind) {
    case PatternKind::kPaLine:
    case PatternKind::kPaPattern:
      return {0, 10, "Коэффициент K должен быть от 0 до 10."};
    case PatternKind::kFlow:
      return {-50, 50, "Изменение потока должно быть от -50 до 50 %."};
    case PatternKind::kFirstLayer:
      return {5, 100, "Сторона квадрата должна быть от 5 до 100 мм."};
    case PatternKind::kMaxFlow:
      return {0.5, 200, "Расход должен быть от 0.5 до 200 мм³/с."};
    case PatternKind::kRetraction:
      return {0, 20, "Длина ретракта должна быть от 0 до 20 мм."};
    case PatternKind::kTemperature:
      return {150, 350, "Температура должна быть от 150 до 350 °C."};
  }
  return {0, 0, ""};
}

// Halves go away from zero. RoundTo(1.0287, 3) goes through 1028.7 and 1029 to 1.029.
double RoundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The numbers the range gives: from, then one step further toward `to` each, `to` last.
std::vector<double> RangeNumbers(const PatternRange& range) {
  // Comes first because a NaN makes the comparisons below false and would slip past them.
  if (!std::isfinite(range.from) || !std::isfinite(range.to) || !std::isfinite(range.step))
    throw PatternError("Начало, конец и шаг должны быть числами.");
  if (!(range.step > 0)) throw PatternError("Шаг должен быть больше 0.");
  // The step is always positive and the direction comes from the ends: 230 to 190 by 5 is 8 steps,
  // so 9 numbers.
  const double steps = std::abs(range.to - range.from) / range.step;
  // Tested before the cast to size_t below; a tiny step can make the quotient huge or even
  // infinite.
  if (steps >= kMaxItems)
    throw PatternError("Слишком много образцов: больше " + FormatGCodeDecimals(kMaxItems, 0) + ".");
  const double whole = std::round(steps);
  // The quotient of two decimals such as 0.1 and 0.005 may miss a whole number by a rounding
  // error, which the tolerance absorbs. From 0 to 1 by 0.3 gives 3.33 steps and is refused.
  if (std::abs(steps - whole) > kWholeStepsTolerance * std::max(1.0, steps)) {
    throw PatternError("От " + FormatGCodeDecimals(range.from, 9) + " до " +
                       FormatGCodeDecimals(range.to, 9) + " не укладывается целое число шагов по " +
                       FormatGCodeDecimals(range.step, 9) + ".");
  }
  // At least 1, even when both ends are equal. Generators rely on that when they take
  // steps.front() and steps.size() - 1.
  const size_t count = static_cast<size_t>(whole) + 1;
  const double direction = range.to >= range.from ? 1 : -1;
  std::vector<double> numbers(count);
  // Multiplying by i, rather than adding the step again and again, keeps rounding errors from
  // piling up.
  for (size_t i = 0; i < count; ++i)
    numbers[i] = range.from + direction * static_cast<double>(i) * range.step;
  // The computed last number can be off in its final digits; the entered end replaces it.
  numbers.back() = range.to;
  return numbers;
}

// For the first layer only range.from is used, repeated once for each patch; the end and the step
// are ignored there.
std::vector<PatternStep> Steps(const PatternKindInfo& info, const TPrintProfile& profile,
                               const PatternRange& range) {
  const std::vector<double> numbers = info.kind == PatternKind::kFirstLayer
                                          ? std::vector<double>(kFirstLayerPatches, range.from)
                                          : RangeNumbers(range);
  const TValueBounds bounds = BoundsOf(info.kind);
  std::vector<PatternStep> steps;
  steps.reserve(numbers.size());
  for (const double number : numbers) {
    // Written as a negation so that a NaN is refused too: the first layer's number hasn't been
    // through the checks in RangeNumbers.
    if (!(number >= bounds.min && number <= bounds.max)) throw PatternError(bounds.message);
    // With a profile ratio of 0.98 an entered 5 becomes 0.98 × 1.05 = 1.029.
    const double value = info.kind == PatternKind::kFlow ? profile.flowRatio * (1 + number / 100) : number;
    // The entered number loses its floating-point noise, and the value is cut to the decimals of
    // its kind, so equal values compare equal below.
    steps.push_back({RoundTo(number, 9), RoundTo(value, info.decimals)});
    // K from 0 to 0.001 by 0.0002 fails here, since 0.0002 rounds to 0 at three decimals. The
    // first layer's patches share one value by design.
    if (info.kind != PatternKind::kFirstLayer && steps.size() > 1 &&
        steps.back().value == steps[steps.size() - 2].value) {
      throw PatternError("Шаг слишком мелкий: у соседних образцов одно значение " +
                         FormatGCodeDecimals(steps.back().value, info.decimals) + ".");
    }
  }
  return steps;
}

void WriteBody(PatternKind kind, PatternWriter& writer, const TPrintProfile& profile,
               const std::vector<PatternStep>& steps) {
  switch (kind) {
    case PatternKind::kPaLine:
      return WritePaLine(writer, profile, steps);
    case PatternKind::kPaPattern:
      return WritePaPattern(writer, profile, steps);
    case PatternKind::kFlow:
      return WriteFlowBlocks(writer, profile, steps);
    case PatternKind::kFirstLayer:
      return WriteFirstLayerPatches(writer, profile, steps);
    case PatternKind::kMaxFlow:
      return WriteMaxFlowColumn(writer, profile, steps);
    case PatternKind::kRetraction:
      return WriteRetractionPosts(writer, profile, steps);
    case PatternKind::kTemperature:
      return WriteTemperatureTower(writer, profile, steps);
  }
}

// Adds exactly one line end for each call, which the line offset in MakePattern counts on.
void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += '\n';
}

}  // namespace

const std::array<PatternKindInfo, 7>& PatternKinds() {
  return kKinds;
}

// An unlisted kind gets the first entry, so the reference is valid in every case.
const PatternKindInfo& PatternKindOf(PatternKind kind) {
  for (const PatternKindInfo& info : kKinds) {
    if (info.kind == kind) return info;
  }
  return kKinds.front();
}

// The name must match exactly. The pointer leads into the constant table and is null for an
// unknown name.
const PatternKindInfo* FindPatternKind(std::string_view name) {
  for (const PatternKindInfo& info : kKinds) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

void ThrowTooMany(size_t count, size_t fit, bool byHeight) {
  throw PatternError("Слишком много образцов: " + std::to_string(count) + ", " +
                     (byHeight ? "по высоте" : "на стол") + " помещается не больше " + std::to_string(fit) +
                     ".");
}

// A usable box with a negative width or depth is reported as 0.
void ThrowNoRoom(double widthMm, double depthMm, const TBedBox& usable) {
  throw PatternError("Тест не помещается на стол: нужно " + FormatGCodeDecimals(widthMm, 0) + " × " +
                     FormatGCodeDecimals(depthMm, 0) + " мм, а для печати на столе есть " +
                     FormatGCodeDecimals(std::max(0.0, BoxWidth(usable)), 0) + " × " +
                     FormatGCodeDecimals(std::max(0.0, BoxDepth(usable)), 0) + " мм.");
}

// Kinds with levels tell their items apart by height, the others by their place on the bed. The
// item's line numbers don't appear, so the header can use this before they are shifted.
std::string PatternItemLine(const Pattern& pattern, const PatternItem& item) {
  std::string line = std::to_string(item.number) + ": ";
  if (PatternKindOf(pattern.kind).levels) {
    line += FormatGCodeDecimals(item.bottomMm, 2) + "-" + FormatGCodeDecimals(item.topMm, 2) + " мм";
  } else {
    line += "X" + FormatGCodeDecimals(item.x0, 1) + "-" + FormatGCodeDecimals(item.x1, 1) + " Y" +
            FormatGCodeDecimals(item.y0, 1) + "-" + FormatGCodeDecimals(item.y1, 1);
  }
  return line + ": " + item.what;
}

Pattern MakePattern(PatternKind kind, const TPrintProfile& profile, const PatternRange& range) {
  const std::string fault = PrintProfileFault(profile);
  if (!fault.empty()) throw PatternError(fault);
  const PatternKindInfo& info = PatternKindOf(kind);
  const std::vector<PatternStep> steps = Steps(info, profile, range);

  // The temperature tower starts at its first level's temperature.
  TPrintProfile used = profile;
  if (kind == PatternKind::kTemperature)
    used.temperatureC = used.firstLayerTemperatureC = steps.front().value;
  // Made from the adjusted copy, like the body and the end, so all three agree on the temperature.
  const std::vector<std::string> start = StartGcodeLines(used);

  Pattern pattern;
  pattern.kind = kind;
  GcodeStrokeReader startReader;
  // Runs before the body is written and the end's reader after it, so the start's strokes come
  // ahead of the end's.
  startReader.Read(start, pattern.strokes);
  PatternWriter writer(used, pattern);
  // The body sets its own modes, whatever the start G-code left behind. G90 goes before M83
  // because it may switch E to absolute as well.
  writer.Line("G90");
  writer.Line("M83");
  writer.Line("G92 E0");
  writer.Line("M107");
  if (used.printAccelerationMmS2 > 0)
    writer.Line({"M204 P", FormatGCodeDecimals(used.printAccelerationMmS2, 0)});
  WriteBody(kind, writer, used, steps);
  const std::vector<std::string> end = EndGcodeLines(used, writer.TopMm());
  // Picks up at the writer's last place with absolute moves and relative E, the modes set by G90
  // and M83 above.
  GcodeStrokeReader endReader(writer.X(), writer.Y(), writer.Z());
  endReader.Read(end, pattern.strokes);

  pattern.estimatedS = startReader.MovesS() + writer.EstimatedS() + endReader.MovesS();
  pattern.filamentMm = startReader.NetEMm() + writer.FilamentMm() + endReader.NetEMm();
  // Length times area is mm³, and the division by 1000 makes it cm³: 1000 mm of 1.75 mm filament
  // are about 2.405 cm³, or 2.98 g at 1.24 g/cm³.
  pattern.filamentG =
      pattern.filamentMm * FilamentAreaMm2(used.filamentDiameterMm) / 1000 * used.filamentDensityGCm3;

  const std::string body = writer.TakeBody();
  std::string& text = pattern.gcode;
  // A guess of 64 bytes a line that only saves reallocations; longer lines still fit.
  text.reserve(body.size() + (pattern.items.size() + start.size() + end.size() + 8) * 64);
  AppendLine(text, "; printcal: " + std::string(info.caption) + (used.name.empty() ? "" : " — " + used.name));
  for (const PatternItem& item : pattern.items) AppendLine(text, "; " + PatternItemLine(pattern, item));
  // A print of 20 s is shown as 1 minute, not 0.
  const double minutes = std::max(1.0, std::round(pattern.estimatedS / 60));
  AppendLine(text, "; Время печати: ~" + FormatGCodeDecimals(minutes, 0) + " мин");
  AppendLine(text, "; Пластик: " + FormatGCodeDecimals(pattern.filamentMm / 1000, 2) + " м, " +
                       FormatGCodeDecimals(pattern.filamentG, 1) + " г");
  for (const std::string& line : start) AppendLine(text, line);
  // The 3 stands for the caption, time and filament lines, so it must change with the header. With
  // 9 items and 20 start lines the offset is 32.
  const uint64_t offset = pattern.items.size() + 3 + start.size();
  text += body;
  for (const std::string& line : end) AppendLine(text, line);
  for (PatternItem& item : pattern.items) {
    item.firstLine += offset;
    item.lastLine += offset;
  }
  return pattern;
}
