// Start and end G-code: the slicers' temperature placeholders filled in the profile's own text, the
// constructs printcal cannot evaluate refused with their line, and printcal's own start and end on
// rectangular, off-centre and round beds, kept inside the outline and the printable height.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gcode/gcode.h"
#include "pattern/pattern.h"
#include "pattern/profile_gcode.h"
#include "pattern/profile_import.h"

namespace {

using Lines = std::vector<std::string>;

// Temperatures that tell the four placeholders apart.
TPrintProfile Profile() {
  TPrintProfile profile = DefaultPrintProfile();
  profile.temperatureC = 200;
  profile.firstLayerTemperatureC = 212.5;
  profile.bedTemperatureC = 55;
  profile.firstLayerBedTemperatureC = 65;
  return profile;
}

struct FillCase {
  const char* name;
  std::string gcode;
  Lines want;
};

void PrintTo(const FillCase& c, std::ostream* out) {
  *out << c.name;
}

class Placeholders : public testing::TestWithParam<FillCase> {};

TEST_P(Placeholders, AreFilledFromTheProfile) {
  TPrintProfile profile = Profile();
  profile.startGcode = GetParam().gcode;
  profile.endGcode = GetParam().gcode;
  EXPECT_EQ(StartGcodeLines(profile), GetParam().want);
  EXPECT_EQ(EndGcodeLines(profile, 100), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Gcode, Placeholders,
    testing::Values(
        // PrusaSlicer's names in square brackets.
        FillCase{"Prusa",
                 "M190 S[first_layer_bed_temperature]\nM109 S[first_layer_temperature]",
                 {"M190 S65", "M109 S212.5"}},
        // The same in braces, with an index and with blanks.
        FillCase{"Braces",
                 "M140 S{bed_temperature}\nM104 S{ temperature[0] }\nM104 "
                 "S{first_layer_temperature[initial_extruder]}",
                 {"M140 S55", "M104 S200", "M104 S212.5"}},
        // The index in the name and in the brackets.
        FillCase{"Indexed",
                 "M104 S[temperature_0]\nM104 S[first_layer_temperature[0]]",
                 {"M104 S200", "M104 S212.5"}},
        // OrcaSlicer's names.
        FillCase{
            "Orca",
            "M140 S[bed_temperature_initial_layer_single]\nM104 S[nozzle_temperature_initial_layer]\n"
            "M140 S[hot_plate_temp]\nM140 S{hot_plate_temp_initial_layer[0]}\nM104 S[nozzle_temperature]",
            {"M140 S65", "M104 S212.5", "M140 S55", "M140 S65", "M104 S200"}},
        // Klipper's macro call takes several on one line.
        FillCase{"SeveralOnALine",
                 "PRINT_START BED=[first_layer_bed_temperature] EXTRUDER=[first_layer_temperature]",
                 {"PRINT_START BED=65 EXTRUDER=212.5"}},
        // A comment is left as it is, whatever it holds.
        FillCase{"Comment",
                 "M104 S[temperature] ; [temperature] {if it} [bed_shape\n; {endif}",
                 {"M104 S200 ; [temperature] {if it} [bed_shape", "; {endif}"}},
        // Blank lines go, Windows line ends are cut, other text stays.
        FillCase{"Lines", "G28\r\n\r\n   \n  G29 ; level\r\nM420 S1", {"G28", "  G29 ; level", "M420 S1"}},
        // An old Mac line end, a lone carriage return, ends a line too.
        FillCase{"CarriageReturn", "G28\rM104 S[temperature]\r", {"G28", "M104 S200"}}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

struct RefusalCase {
  const char* name;
  std::string gcode;
  std::string said;  // what the message says after "Стартовый G-код, "
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheLineAndTheConstruct) {
  TPrintProfile profile = Profile();
  profile.startGcode = GetParam().gcode;
  profile.endGcode = GetParam().gcode;
  try {
    StartGcodeLines(profile);
    ADD_FAILURE() << "the start G-code is refused";
  } catch (const PatternError& error) {
    EXPECT_EQ(std::string(error.what()), "Стартовый G-код, " + GetParam().said);
  }
  try {
    EndGcodeLines(profile, 10);
    ADD_FAILURE() << "the end G-code is refused";
  } catch (const PatternError& error) {
    EXPECT_EQ(std::string(error.what()), "Конечный G-код, " + GetParam().said);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gcode, Refusals,
    testing::Values(
        // A condition, on the third line counting the blank one, whatever the line ends.
        RefusalCase{"Condition", "G28\r\n\r{if first_layer_bed_temperature[0] > 80}M190 S100{endif}",
                    "строка 3: printcal не умеет вычислять «{if first_layer_bed_temperature[0] > 80}»."},
        // A variable printcal does not know.
        RefusalCase{"UnknownVariable", "G28\nG1 X{print_bed_max[0]/2}",
                    "строка 2: printcal не умеет вычислять «{print_bed_max[0]/2}»."},
        RefusalCase{"UnknownBracket", "M117 [bed_shape]",
                    "строка 1: printcal не умеет вычислять «[bed_shape]»."},
        // An extruder other than the first.
        RefusalCase{"SecondExtruder", "M104 T1 S{temperature[1]}",
                    "строка 1: printcal не умеет вычислять «{temperature[1]}»."},
        RefusalCase{"SecondExtruderSuffix", "M104 T1 S[temperature_1]",
                    "строка 1: printcal не умеет вычислять «[temperature_1]»."},
        // An arithmetic on a known variable.
        RefusalCase{"Arithmetic", "M104 S{first_layer_temperature[0] - 20}",
                    "строка 1: printcal не умеет вычислять «{first_layer_temperature[0] - 20}»."},
        // A bracket left open to the line end; a long construct is cut.
        RefusalCase{"Unclosed", "M190 S[first_layer_bed_temperature",
                    "строка 1: printcal не умеет вычислять «[first_layer_bed_temperature»."},
        RefusalCase{"Long", "{if Ожидание нагрева стола и сопла до температуры первого слоя}",
                    "строка 1: printcal не умеет вычислять «{if Ожидание нагрева стола и сопла до те…»."},
        // Empty brackets.
        RefusalCase{"Empty", "M104 S{}", "строка 1: printcal не умеет вычислять «{}»."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(PRINTCAL_TEST_DATA "/profile/") + name, std::ios::binary);
  EXPECT_TRUE(in) << "the fixture " << name << " exists";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of the PatternError the call throws, or "" when it throws none.
template <typename Call>
std::string Refusal(Call call) {
  try {
    call();
  } catch (const PatternError& error) {
    return error.what();
  }
  return "";
}

// The G-code of real slicer files: the Ender-3's start is filled, its end (conditions that lift the
// head by the print's height) refused; the delta's start waits for the bed only under a condition.
TEST(SlicerFiles, StartAndEndGcodeAreFilledOrRefused) {
  TPrintProfile ender = DefaultPrintProfile();
  ReadProfileFile(ReadFixture("ender3-prusaslicer-2.7.ini"), ender);
  const Lines start = StartGcodeLines(ender);
  ASSERT_EQ(start.size(), 20u);
  EXPECT_EQ(start[3], "M140 S65 ; set final bed temp");
  EXPECT_EQ(start[12], "M109 S210 ; wait for nozzle temp to stabilize");
  EXPECT_EQ(Refusal([&] { EndGcodeLines(ender, 10); }),
            "Конечный G-код, строка 1: printcal не умеет вычислять «{if max_layer_z < max_print_height}».");

  TPrintProfile orca = DefaultPrintProfile();
  for (const char* file : {"orca-printer.json", "orca-filament.json"})
    ReadProfileFile(ReadFixture(file), orca);
  const Lines orcaStart = StartGcodeLines(orca);
  EXPECT_EQ(orcaStart[2], "M140 S65 ; set final bed temp");
  EXPECT_EQ(orcaStart[8], "M104 S215 ; set final nozzle temp");
  EXPECT_NE(Refusal([&] { EndGcodeLines(orca, 10); }), "");

  TPrintProfile delta = DefaultPrintProfile();
  ReadProfileFile(ReadFixture("delta-superslicer.ini"), delta);
  EXPECT_EQ(
      Refusal([&] { StartGcodeLines(delta); }),
      "Стартовый G-код, строка 2: printcal не умеет вычислять «{if first_layer_bed_temperature[0] > 70}».");
  EXPECT_EQ(EndGcodeLines(delta, 10),
            (Lines{"M104 S0", "M140 S0", "M107", "G28 ; home: the effector goes up on a delta", "M84"}));
}

std::vector<TBedPoint> Rectangle(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<TBedPoint> Circle(double cx, double cy, double radius) {
  std::vector<TBedPoint> points;
  for (int i = 0; i < 72; ++i) {
    const double a = 2 * std::numbers::pi * i / 72;
    points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return points;
}

// A point this far inside the outline: every point around it at the distance is in.
bool WellInside(const std::vector<TBedPoint>& outline, double x, double y, double marginMm) {
  for (int i = 0; i < 16; ++i) {
    const double a = 2 * std::numbers::pi * i / 16;
    if (!InsideBed(outline, x + marginMm * std::cos(a), y + marginMm * std::sin(a))) return false;
  }
  return true;
}

struct BedCase {
  const char* name;
  std::vector<TBedPoint> outline;
};

void PrintTo(const BedCase& c, std::ostream* out) {
  *out << c.name;
}

class DefaultStart : public testing::TestWithParam<BedCase> {};

TEST_P(DefaultStart, HeatsHomesAndPrimesInsideTheBed) {
  TPrintProfile profile = Profile();
  profile.bedShape = GetParam().outline;
  profile.startGcode = " \n\t\n";  // blank: printcal's own
  ASSERT_EQ(PrintProfileFault(profile), "");
  const Lines lines = StartGcodeLines(profile);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 8),
            (Lines{"M140 S65", "M104 S212.5", "M190 S65", "M109 S212.5", "G28", "G90", "M83", "G92 E0"}))
      << "both heaters start, both are waited for, then homing";

  // The moves after homing: one extrusion, the prime line, at the first-layer height.
  double x = NAN, y = NAN, z = NAN;
  int extrusions = 0;
  for (size_t i = 8; i < lines.size(); ++i) {
    TGCode code;
    ASSERT_EQ(ParseGCodeLine(lines[i], code), "G1") << lines[i];
    if (code.HasE) {
      ++extrusions;
      ASSERT_FALSE(std::isnan(x) || std::isnan(y)) << "the nozzle went to the line's start first";
      EXPECT_DOUBLE_EQ(z, profile.firstLayerHeightMm);
      EXPECT_TRUE(WellInside(profile.bedShape, x, y, 2)) << "start " << x << "," << y;
      EXPECT_TRUE(WellInside(profile.bedShape, code.X, code.Y, 2)) << "end " << code.X << "," << code.Y;
      const double length = std::hypot(code.X - x, code.Y - y);
      EXPECT_GE(length, 20);
      EXPECT_LE(length, 100.01);
      // A 0.6 mm wide bead of the first layer's height, rounded ends, at the flow ratio.
      const double w = 1.5 * profile.nozzleDiameterMm;
      const double h = profile.firstLayerHeightMm;
      const double area = (w - h) * h + std::numbers::pi * h * h / 4;
      const double filament = std::numbers::pi * profile.filamentDiameterMm * profile.filamentDiameterMm / 4;
      EXPECT_NEAR(code.E, area * profile.flowRatio * length / filament, 0.006);
      EXPECT_LE(code.F, profile.firstLayerSpeedMmS * 60);
    }
    if (code.HasX) x = code.X;
    if (code.HasY) y = code.Y;
    if (code.HasZ) z = code.Z;
  }
  EXPECT_EQ(extrusions, 1);
  EXPECT_GT(z, profile.firstLayerHeightMm) << "the nozzle is lifted off the prime line";
}

INSTANTIATE_TEST_SUITE_P(Beds, DefaultStart,
                         testing::Values(
                             // The usual front-left origin.
                             BedCase{"Ender", Rectangle(0, 0, 235, 235)},
                             // A bed narrower than the line's full length.
                             BedCase{"Narrow", Rectangle(0, 0, 60, 300)},
                             // Origin at the centre: negative coordinates.
                             BedCase{"CentredOrigin", Rectangle(-150, -150, 150, 150)},
                             // An origin off the bed: the printable area starts at 3, -3.
                             BedCase{"Offset", Rectangle(3, -3, 228, 228)},
                             // Deltas: round beds about the origin and off it.
                             BedCase{"Delta", Circle(0, 0, 100)}, BedCase{"SmallDelta", Circle(0, 0, 40)},
                             BedCase{"RoundOffCentre", Circle(150, 150, 140)}),
                         [](const testing::TestParamInfo<BedCase>& info) { return info.param.name; });

TEST(DefaultStartGcode, KeepsTheVolumetricLimitOnThePrimeLine) {
  TPrintProfile profile = Profile();
  profile.firstLayerSpeedMmS = 60;
  profile.maxVolumetricSpeedMm3S = 3;
  const double w = 1.5 * profile.nozzleDiameterMm;
  const double h = profile.firstLayerHeightMm;
  const double area = (w - h) * h + std::numbers::pi * h * h / 4;
  bool primed = false;
  for (const std::string& line : StartGcodeLines(profile)) {
    TGCode code;
    if (ParseGCodeLine(line, code) != "G1" || !code.HasE) continue;
    primed = true;
    EXPECT_LE(code.F / 60 * area, 3.01) << line;
    EXPECT_GT(code.F / 60 * area, 2.9) << "as fast as the limit lets it: " << line;
  }
  EXPECT_TRUE(primed);
}

TEST(DefaultStartGcode, IsRefusedWhereTheBedHasNoRoomForThePrimeLine) {
  for (const auto& outline : {Rectangle(0, 0, 25, 200), Circle(0, 0, 8),
                              // A quadrilateral whose box corner lies off the bed.
                              std::vector<TBedPoint>{{100, 0}, {200, 100}, {100, 200}, {0, 100}}}) {
    TPrintProfile profile = Profile();
    profile.bedShape = outline;
    EXPECT_THROW(StartGcodeLines(profile), PatternError) << outline.size() << " points";
  }
}

struct EndCase {
  const char* name;
  std::vector<TBedPoint> outline;
  double maxHeightMm;
  double topMm;
  std::optional<double> lift;  // none: no lift at all
  TBedPoint park;
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class DefaultEnd : public testing::TestWithParam<EndCase> {};

TEST_P(DefaultEnd, CoolsLiftsWithinTheHeightAndParksOnTheBed) {
  const EndCase& c = GetParam();
  TPrintProfile profile = Profile();
  profile.bedShape = c.outline;
  profile.maxPrintHeightMm = c.maxHeightMm;
  const Lines lines = EndGcodeLines(profile, c.topMm);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{"M104 S0", "M140 S0", "M107"}));
  EXPECT_EQ(lines.back(), "M84");
  size_t at = 3;
  if (c.lift) {
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3], "G91");
    TGCode lift;
    ParseGCodeLine(lines[4], lift);
    EXPECT_NEAR(lift.Z, *c.lift, 0.005);
    EXPECT_LE(c.topMm + lift.Z, c.maxHeightMm + 0.005) << "the lift stays within the printable height";
    EXPECT_EQ(lines[5], "G90") << "absolute moves again before parking";
    at = 6;
  } else {
    ASSERT_EQ(lines.size(), 5u);
  }
  TGCode park;
  ASSERT_EQ(ParseGCodeLine(lines[at], park), "G1");
  EXPECT_NEAR(park.X, c.park.x, 0.005);
  EXPECT_NEAR(park.Y, c.park.y, 0.005);
  EXPECT_TRUE(InsideBed(c.outline, park.X, park.Y));
}

INSTANTIATE_TEST_SUITE_P(
    Beds, DefaultEnd,
    testing::Values(
        // A low print: the full 10 mm; parked back-left.
        EndCase{"Low", Rectangle(0, 0, 220, 220), 250, 20, 10, {0, 220}},
        // A print 4 mm under the top: 4 mm.
        EndCase{"NearTheTop", Rectangle(0, 0, 220, 220), 250, 246, 4, {0, 220}},
        // A print at the top: no lift.
        EndCase{"AtTheTop", Rectangle(0, 0, 220, 220), 250, 250, std::nullopt, {0, 220}},
        // Negative origin.
        EndCase{"CentredOrigin", Rectangle(-110, -90, 110, 90), 200, 0, 10, {-110, 90}},
        // A round bed parks at its centre.
        EndCase{"Delta", Circle(0, 0, 100), 300, 50, 10, {0, 0}},
        // A quadrilateral whose back-left box corner is off the bed: its centre.
        EndCase{"Diamond", {{100, 0}, {200, 100}, {100, 200}, {0, 100}}, 250, 0, 10, {100, 100}}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
