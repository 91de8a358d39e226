// Towers of the other settings: levels and their commands, where each command stands, the slicer's
// own commands silenced, and retraction rewritten on columns in three slicers' habits with the
// filament checked move by move.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/gcode.h"
#include "tools/setting_tower.h"
#include "tools/temp_column.h"  // the refusal the towers share

namespace {

const std::string kFixtures = PRINTCAL_TEST_DATA "/tower";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Rewrite(const std::string& input, const SettingTower& tower, int64_t* boundaries = nullptr) {
  std::istringstream in(input);
  std::ostringstream out;
  const int64_t reached = SettingTowerRewrite(in, out, tower);
  if (boundaries != nullptr) *boundaries = reached;
  return out.str();
}

// A column in 1 mm layers up to `topMm`, relative extrusion, with the slicer's own setting
// commands in the start code and at 5 mm.
std::string Column(int topMm, const std::string& ownCommand) {
  std::string text = "M83\n" + ownCommand + "\nG28\n";
  for (int z = 1; z <= topMm; ++z) {
    text += "G0 X10 Y10 Z" + std::to_string(z) + "\n";
    if (z == 5) text += ownCommand + " ; slicer\n";
    text += "G1 X20 Y10 E0.5\n";
  }
  return text;
}

struct LevelsCase {
  const char* name;
  SettingTower tower;
  std::vector<std::string> commands;  // one per level
  const char* ownCommand;             // the slicer's line that the tower silences
};

class SettingTowerLevels : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(SettingTowerLevels, EachLevelsCommandStandsBeforeTheMoveThatReachesIt) {
  const LevelsCase& c = GetParam();
  const int64_t count = static_cast<int64_t>(c.commands.size());
  ASSERT_EQ(SettingTowerLevelCount(c.tower), count);
  for (int64_t level = 1; level <= count; ++level) {
    EXPECT_EQ(SettingTowerCommand(c.tower, level), c.commands[static_cast<size_t>(level - 1)])
        << "level " << level;
  }

  const int top = static_cast<int>(count) * 10;
  int64_t boundaries = 0;
  const std::vector<std::string> out = Lines(Rewrite(Column(top, c.ownCommand), c.tower, &boundaries));
  EXPECT_EQ(boundaries, count) << "a column as tall as the tower reaches every boundary and the top";

  // The table: a title, then one line per level with its height range and command.
  ASSERT_GT(out.size(), static_cast<size_t>(count));
  EXPECT_EQ(out[0], "; " + SettingTowerTitle(c.tower));
  for (int64_t level = 1; level <= count; ++level) {
    const std::string& row = out[static_cast<size_t>(level)];
    EXPECT_EQ(row, "; " + SettingTowerLevelLine(c.tower, level));
    EXPECT_NE(row.find(std::to_string((level - 1) * 10) + "-" + std::to_string(level * 10) + " мм"),
              std::string::npos)
        << row;
    EXPECT_NE(row.find(c.commands[static_cast<size_t>(level - 1)]), std::string::npos) << row;
  }

  // Level 1 before the first move with Z, level k before the move to (k - 1) * 10 mm.
  std::vector<std::string> before;  // the move after each command, past the start code
  for (size_t i = static_cast<size_t>(count) + 3; i + 1 < out.size(); ++i) {
    if (std::find(c.commands.begin(), c.commands.end(), out[i]) != c.commands.end())
      before.push_back(out[i + 1]);
  }
  ASSERT_EQ(before.size(), static_cast<size_t>(count));
  EXPECT_EQ(before[0], "G0 X10 Y10 Z1");
  for (int64_t level = 2; level <= count; ++level) {
    EXPECT_EQ(before[static_cast<size_t>(level - 1)], "G0 X10 Y10 Z" + std::to_string((level - 1) * 10));
  }

  // The start code keeps the slicer's command; once the tower has begun, it is a comment.
  EXPECT_EQ(out[static_cast<size_t>(count) + 2], c.ownCommand) << "the start code is left alone";
  EXPECT_NE(std::find(out.begin(), out.end(), std::string("; ") + c.ownCommand + " ; slicer"), out.end());
  EXPECT_EQ(std::find(out.begin(), out.end(), std::string(c.ownCommand) + " ; slicer"), out.end());
}

void PrintTo(const LevelsCase& c, std::ostream* os) {
  *os << c.name;
}

std::string LevelsCaseName(const ::testing::TestParamInfo<LevelsCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingTowerLevels,
    ::testing::Values(LevelsCase{"FanDown",
                                 {TowerSetting::kFan, 100, 0, 20},
                                 {"M106 S255", "M106 S204", "M106 S153", "M106 S102", "M106 S51", "M106 S0"},
                                 "M106 S127"},
                      // 100 / 40 = 2.5 rounds up to 3 steps: the last level is held at the bound
                      LevelsCase{"FanHeldAtTheBound",
                                 {TowerSetting::kFan, 0, 100, 40},
                                 {"M106 S0", "M106 S102", "M106 S204", "M106 S255"},
                                 "M107"},
                      LevelsCase{"Flow",
                                 {TowerSetting::kFlow, 90, 110, 5},
                                 {"M221 S90", "M221 S95", "M221 S100", "M221 S105", "M221 S110"},
                                 "M221 S100"},
                      LevelsCase{"Speed",
                                 {TowerSetting::kSpeed, 50, 150, 25},
                                 {"M220 S50", "M220 S75", "M220 S100", "M220 S125", "M220 S150"},
                                 "M220 S100"},
                      LevelsCase{"Acceleration",
                                 {TowerSetting::kAcceleration, 3000, 500, 1250},
                                 {"M204 S3000", "M204 S1750", "M204 S500"},
                                 "M204 P1500 T2000"},
                      // 0.1 / 0.03 = 3.33 rounds down: four levels, the last short of the bound
                      LevelsCase{"PressureAdvance",
                                 {TowerSetting::kPressureAdvance, 0, 0.1, 0.03},
                                 {"M900 K0", "M900 K0.03", "M900 K0.06", "M900 K0.09"},
                                 "M900 K0.05"},
                      LevelsCase{"InputShaping",
                                 {TowerSetting::kInputShaping, 20, 60, 10},
                                 {"M593 F20", "M593 F30", "M593 F40", "M593 F50", "M593 F60"},
                                 "M593 X F40"},
                      LevelsCase{"JunctionDeviation",
                                 {TowerSetting::kJunctionDeviation, 0.02, 0.1, 0.02},
                                 {"M205 J0.02", "M205 J0.04", "M205 J0.06", "M205 J0.08", "M205 J0.1"},
                                 "M205 J0.013"},
                      // values rounded to the setting's places: whole percent, 3 decimals for K
                      LevelsCase{"RoundedValues",
                                 {TowerSetting::kPressureAdvance, 0.0125, 0.0135, 0.0005},
                                 {"M900 K0.013", "M900 K0.013", "M900 K0.014"},
                                 "M900 K0"}),
    LevelsCaseName);

TEST(SettingTower, JerkWithoutJunctionDeviationStays) {
  const SettingTower tower{TowerSetting::kJunctionDeviation, 0.02, 0.04, 0.02};
  const std::vector<std::string> out = Lines(Rewrite(Column(20, "M205 X8 Y8"), tower));
  EXPECT_NE(std::find(out.begin(), out.end(), "M205 X8 Y8 ; slicer"), out.end())
      << "only M205 with J is the setting";
}

TEST(SettingTower, LevelHeightAndNotchAsTheTemperatureTowerHasThem) {
  SettingTower tower{TowerSetting::kFlow, 100, 110, 5};
  tower.levelHeightMm = 4;
  tower.notch = true;
  const std::vector<std::string> out = Lines(Rewrite(Column(12, "M221 S100"), tower));
  // Levels at 0, 4 and 8 mm; each change after the first takes a notch on its first G1 with X.
  const std::vector<std::string> expected = {"M221 S105", "G0 X10 Y10 Z4", "G1 X20.5 Y10.5 E0.5"};
  EXPECT_NE(std::search(out.begin(), out.end(), expected.begin(), expected.end()), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), "; 3: 8-12 мм: M221 S110"), out.end());
  EXPECT_EQ(std::count(out.begin(), out.end(), "G1 X20.5 Y10.5 E0.5"), 2)
      << "one notch per change, none at level 1";
}

TEST(SettingTower, PrintStopsAfterTheLastLevel) {
  const SettingTower tower{TowerSetting::kSpeed, 100, 110, 10};
  const std::vector<std::string> out =
      Lines(Rewrite(Column(25, "M220 S100") + "M107\nG1 X0 Y200\nM84\n", tower));
  const auto finish = std::find(out.begin(), out.end(), "G0 X10 Y10 Z20");
  ASSERT_NE(finish, out.end());
  EXPECT_EQ(std::count(finish, out.end(), "G1 X20 Y10 E0.5"), 0) << "no extrusion past the top of the tower";
  EXPECT_EQ(std::count(finish, out.end(), "G0 X10 Y10 Z25"), 1) << "G0 moves stay";
  EXPECT_EQ(out.back(), "M84");
  EXPECT_EQ(*(out.end() - 2), "G1 X0 Y200") << "travel stays";
}

TEST(SettingTower, ShortColumnGetsAWarningAndFlatOneNoLevels) {
  const SettingTower tower{TowerSetting::kFan, 0, 100, 20};
  int64_t boundaries = 0;
  Rewrite(Column(25, "M107"), tower, &boundaries);
  EXPECT_EQ(boundaries, 2);
  EXPECT_EQ(SettingTowerShortColumnWarning(tower, boundaries), "Столб ниже башни: в файле уровней 3 из 6.");
  EXPECT_EQ(SettingTowerShortColumnWarning(tower, 5), "") << "a column as tall as the tower needs no warning";

  QTemporaryDir dir;
  const std::string input = dir.filePath("flat.gcode").toStdString();
  const std::string output = dir.filePath("flat_(fan_0-100-20).gcode").toStdString();
  std::ofstream(input) << Column(9, "M107");
  SettingTower tall = tower;
  tall.levelHeightMm = 12.5;
  try {
    SettingTowerRewriteFile(input, output, tall);
    ADD_FAILURE() << "a column that reaches no boundary is refused";
  } catch (const TowerNoLevelsError& e) {
    EXPECT_STREQ(e.what(), "Не найдено ни одного перемещения выше 12.5 мм, файл не обработан.");
  }
  EXPECT_FALSE(std::filesystem::exists(output)) << "no output is left";
  EXPECT_EQ(TowerNoLevelsMessage(10), kTempColumnNoLevels) << "the same refusal as the temperature tower's";
}

TEST(SettingTower, OutputNameNamesTheSettingAndTheNumbersAsEntered) {
  EXPECT_EQ(SettingTowerOutputName("/a.b/column.gcode", {TowerSetting::kFan, 100, 0, 20}),
            "/a.b/column_(fan_100-0-20).gcode");
  EXPECT_EQ(SettingTowerOutputName("column", {TowerSetting::kPressureAdvance, 0, 0.1, 0.005}),
            "column_(pressure-advance_0-0.1-0.005)");
}

struct FaultCase {
  const char* name;
  SettingTower tower;
  const char* fault;
};

class SettingTowerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SettingTowerFaults, AreRefusedWithTheReason) {
  EXPECT_EQ(SettingTowerFault(GetParam().tower), GetParam().fault);
  std::istringstream in("G1 Z20\n");
  std::ostringstream out;
  EXPECT_THROW(SettingTowerRewrite(in, out, GetParam().tower), std::invalid_argument);
}

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

std::string FaultCaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, SettingTowerFaults,
    ::testing::Values(
        FaultCase{"FanAbove100", {TowerSetting::kFan, 0, 120, 20}, "Обдув: значения от 0–100 %."},
        FaultCase{"FlowBelow50", {TowerSetting::kFlow, 40, 100, 20}, "Поток: значения от 50–150 %."},
        FaultCase{"JunctionBelowRange",
                  {TowerSetting::kJunctionDeviation, 0.005, 0.1, 0.01},
                  "Junction deviation: значения от 0.01–0.3 мм."},
        FaultCase{"ZeroStep", {TowerSetting::kSpeed, 50, 100, 0}, "Шаг должен быть больше 0."},
        FaultCase{"NegativeStep", {TowerSetting::kSpeed, 50, 100, -10}, "Шаг должен быть больше 0."},
        FaultCase{"LevelsTooLow", {TowerSetting::kSpeed, 50, 100, 10, 0.5}, "Высота уровня: от 1 до 50 мм."},
        FaultCase{"TooManyLevels",
                  {TowerSetting::kAcceleration, 100, 30000, 1},
                  "Должно быть не больше 1000 уровней."}),
    FaultCaseName);

// ---- Retraction ----

// The filament a G-code file moves, read independently of the rewriter: per level (by the Z of
// the move, 10 mm levels, up to the top of the tower), what printing moves extruded, and every
// retraction with the amount its unretraction gave back.
struct Filament {
  std::map<int, double> printed;  // level -> extruded by moves in X/Y
  struct Retraction {
    int level;
    double taken;  // by the moves that take filament back
    double given;  // by the next move that only pushes forward
  };
  std::vector<Retraction> retractions;
  int firmwareRetractions = 0;
};

Filament ReadFilament(const std::string& text, int64_t levels) {
  Filament filament;
  bool relative = false;
  bool relativeZ = false;
  bool started = false;
  double e = 0;
  double z = 0;
  bool retracting = false;
  bool awaiting = false;
  TGCode g;
  for (const std::string& line : Lines(text)) {
    const std::string code = ParseGCodeLine(line, g);
    if (code == "M82" || code == "G90") relative = false;
    if (code == "M83" || code == "G91") relative = true;
    if (code == "G90" || code == "G91") relativeZ = code == "G91";
    if (code == "G92" && g.HasE) e = g.E;
    if (code == "G10") ++filament.firmwareRetractions;
    if (code != "G0" && code != "G1") continue;
    if (g.HasZ) {
      z = relativeZ ? z + g.Z : g.Z;
      started = true;
    }
    if (!g.HasE) {
      if (g.HasX || g.HasY || g.HasZ) retracting = false;
      continue;
    }
    const double amount = relative ? g.E : g.E - e;
    e = relative ? e + g.E : g.E;
    const int level = static_cast<int>(std::floor(z / 10)) + 1;
    if (!started || level > levels) continue;
    if (amount < 0) {
      if (!retracting) filament.retractions.push_back({level, 0, 0});
      filament.retractions.back().taken -= amount;
      retracting = true;
      awaiting = true;
      continue;
    }
    retracting = false;
    if (amount > 0 && !g.HasX && !g.HasY && !g.HasZ && awaiting) {
      filament.retractions.back().given = amount;
      awaiting = false;
    } else if (g.HasX || g.HasY) {
      filament.printed[level] += amount;
    }
  }
  return filament;
}

struct RetractionCase {
  const char* name;
  const char* fixture;
  SettingTower tower;
};

class RetractionTower : public ::testing::TestWithParam<RetractionCase> {};

TEST_P(RetractionTower, EveryRetractionTakesTheLevelsLengthAndPrintingIsUntouched) {
  const RetractionCase& c = GetParam();
  const std::string input = ReadFile(kFixtures + "/" + c.fixture);
  const std::string output = Rewrite(input, c.tower);
  const int64_t levels = SettingTowerLevelCount(c.tower);
  const Filament before = ReadFilament(input, levels);
  const Filament after = ReadFilament(output, levels);

  ASSERT_FALSE(before.retractions.empty()) << "the fixture retracts";
  ASSERT_EQ(after.retractions.size(), before.retractions.size()) << "retractions are neither added nor lost";
  for (size_t i = 0; i < before.retractions.size(); ++i) {
    const Filament::Retraction& was = before.retractions[i];
    const Filament::Retraction& is = after.retractions[i];
    EXPECT_NEAR(is.taken, SettingTowerLevelValue(c.tower, is.level), 1e-9)
        << "retraction " << i << " at level " << is.level;
    if (was.given == 0) continue;  // the tower's top came first
    EXPECT_NEAR(is.given - is.taken, was.given - was.taken, 1e-9)
        << "retraction " << i << ": the unretraction gives back the length plus the slicer's extra";
  }
  ASSERT_EQ(after.printed.size(), before.printed.size());
  for (const auto& [level, extruded] : before.printed) {
    EXPECT_NEAR(after.printed.at(level), extruded, 1e-9)
        << "printing moves extrude as before at level " << level;
  }
}

void PrintTo(const RetractionCase& c, std::ostream* os) {
  *os << c.name;
}

std::string RetractionCaseName(const ::testing::TestParamInfo<RetractionCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Slicers, RetractionTower,
    ::testing::Values(
        // relative extrusion, a retraction spread over a wipe, G92 E0 at every layer
        RetractionCase{
            "RelativeWithWipeLonger", "prusa-wipe.gcode", {TowerSetting::kRetraction, 0.5, 2, 0.5}},
        RetractionCase{"RelativeWithWipeDown", "prusa-wipe.gcode", {TowerSetting::kRetraction, 1.6, 0, 0.4}},
        // absolute extrusion with G0 layer changes
        RetractionCase{"AbsoluteLonger", "cura-absolute.gcode", {TowerSetting::kRetraction, 1, 3, 1}},
        RetractionCase{"AbsoluteShorter", "cura-absolute.gcode", {TowerSetting::kRetraction, 6.5, 8, 0.75}}),
    RetractionCaseName);

TEST(RetractionTower, AbsoluteEAfterTheUnretractionIsWhatItWas) {
  const std::string input = ReadFile(kFixtures + "/cura-absolute.gcode");
  const SettingTower tower{TowerSetting::kRetraction, 1, 3, 0.5};
  const std::vector<std::string> in = Lines(input);
  const std::vector<std::string> out = Lines(Rewrite(input, tower));
  ASSERT_EQ(out.size(), in.size() + 6) << "six table lines, no command lines without firmware retraction";
  // Rewritten lines are only the retractions (E below the one before); every line after an
  // unretraction is the input's again.
  TGCode was;
  TGCode is;
  int rewritten = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& line = out[i + 6];
    if (line == in[i]) continue;
    ++rewritten;
    ParseGCodeLine(in[i], was);
    ParseGCodeLine(line, is);
    EXPECT_TRUE(was.Code == "G1" && was.HasE && is.HasE && !is.HasX && !is.HasY) << in[i] << " -> " << line;
    EXPECT_EQ(line.substr(0, line.find('E')), in[i].substr(0, in[i].find('E'))) << "only E changes";
  }
  EXPECT_EQ(rewritten, 17)
      << "the start code's retraction after the first Z move, two per layer, two at the end";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Short files in, the lines after the table out.
struct RetractionLinesCase {
  const char* name;
  SettingTower tower;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

void PrintTo(const RetractionLinesCase& c, std::ostream* os) {
  *os << c.name;
}

class RetractionLines : public ::testing::TestWithParam<RetractionLinesCase> {};

TEST_P(RetractionLines, FilamentNeverGoesBackWhereTheSlicersDidNot) {
  const RetractionLinesCase& c = GetParam();
  const std::vector<std::string> out = Lines(Rewrite(Joined(c.in), c.tower));
  const auto table = static_cast<size_t>(SettingTowerLevelCount(c.tower)) + 1;
  ASSERT_GE(out.size(), table);
  EXPECT_EQ(std::vector<std::string>(out.begin() + static_cast<std::ptrdiff_t>(table), out.end()), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    RetractionTower, RetractionLines,
    ::testing::Values(
        // Two retractions of 2 mm made 0.5 with printing but no unretraction between them: the output is
        // 3 mm ahead when the slicer gives back 2, so it gives back nothing.
        RetractionLinesCase{"UnretractionNeverTakesFilamentBackRelative",
                            {TowerSetting::kRetraction, 0.5, 0.5, 1},
                            {"M83", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E-2 F2400", "G1 X20 Y20 E0.2",
                             "G1 E-2", "G1 E2", "G1 X30 Y30 E1"},
                            {"M83", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E-0.5 F2400", "G1 X20 Y20 E0.2",
                             "G1 E-0.5", "G1 E0", "G1 X30 Y30 E1"}},
        // The same with absolute extrusion: the 1 mm still ahead stays on every E that follows.
        RetractionLinesCase{"UnretractionNeverTakesFilamentBackAbsolute",
                            {TowerSetting::kRetraction, 0.5, 0.5, 1},
                            {"M82", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E-1 F2400", "G1 X20 Y20 E-0.8",
                             "G1 E-2.8", "G1 E-0.8", "G1 X30 Y30 E0.2"},
                            {"M82", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E0.5 F2400", "G1 X20 Y20 E0.7",
                             "G1 E0.2", "G1 E0.2", "G1 X30 Y30 E1.2"}},
        // Relative to absolute extrusion without G92: the position carries on (3 printed, 2 taken back,
        // so at 1); the unretraction to 2 gives back 1, less than the 1.5 the output is ahead.
        RetractionLinesCase{"SwitchToAbsoluteCarriesThePositionOn",
                            {TowerSetting::kRetraction, 0.5, 0.5, 1},
                            {"M83", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 X20 Y10 E1", "G1 X20 Y20 E1",
                             "G1 E-2 F2400", "G0 X30 Y30", "M82", "G1 E2 F2400", "G1 X40 Y30 E3"},
                            {"M83", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 X20 Y10 E1", "G1 X20 Y20 E1",
                             "G1 E-0.5 F2400", "G0 X30 Y30", "M82", "G1 E2.5 F2400", "G1 X40 Y30 E3.5"}},
        // A retraction of 1 mm made 0.5 and G92 E0 with relative extrusion: the output's position is
        // set 0.5 ahead, so the absolute unretraction after it gives back 0.5, not 1.
        RetractionLinesCase{"PositionSetWithRelativeExtrusionKeepsTheOffset",
                            {TowerSetting::kRetraction, 0.5, 0.5, 1},
                            {"M83", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E-1 F2400", "G0 X20 Y20", "G92 E0",
                             "M82", "G1 E1 F2400", "G1 X30 Y30 E2"},
                            {"M83", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E-0.5 F2400", "G0 X20 Y20",
                             "G92 E0.5", "M82", "G1 E1 F2400", "G1 X30 Y30 E2"}},
        // The retraction after an arc is taken from where the arc left the filament, and doubled.
        RetractionLinesCase{"ArcsMoveTheFilamentToo",
                            {TowerSetting::kRetraction, 1.6, 1.6, 1},
                            {"M82", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G2 X20 Y10 I5 J0 E2", "G1 E1.2 F2400",
                             "G0 X30 Y30", "G1 E2 F2400", "G3 X40 Y30 I5 J0 E3"},
                            {"M82", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G2 X20 Y10 I5 J0 E2", "G1 E0.4 F2400",
                             "G0 X30 Y30", "G1 E2 F2400", "G3 X40 Y30 I5 J0 E3"}},
        // "G1E1" is the unretraction: the filament stands where the slicer has it again.
        RetractionLinesCase{
            "LinesWithoutBlanksAreReadAlike",
            {TowerSetting::kRetraction, 1.6, 1.6, 1},
            {"M82", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E0.2 F2400", "G0 X30 Y30", "G1E1", "G1 X40 Y30 E2"},
            {"M82", "G1 Z0.2 F600", "G1 X10 Y10 E1", "G1 E-0.6 F2400", "G0 X30 Y30", "G1E1",
             "G1 X40 Y30 E2"}},
        // A retraction on the move past the last level is not held back behind the lines after it;
        // the extrusion after the tower goes.
        RetractionLinesCase{"TheMoveThatFinishesTheTowerStaysInPlace",
                            {TowerSetting::kRetraction, 1, 2, 1},
                            {"M83", "G1 Z5 F600", "G1 X10 Y10 E1", "G1 Z10.2", "G1 X20 Y10 E1",
                             "G1 Z20.2 E-0.8", ";TYPE:WALL", "G1 X30 Y30 E1", "G0 X40 Y40"},
                            {"M83", "G1 Z5 F600", "G1 X10 Y10 E1", "G1 Z10.2", "G1 X20 Y10 E1",
                             "G1 Z20.2 E-0.8", ";TYPE:WALL", "G0 X40 Y40"}},
        // After a retraction of 1 mm made 0.5 the output stands 0.5 mm ahead; the finishing move's E
        // follows it, never back.
        RetractionLinesCase{
            "TheMoveThatFinishesTheTowerFollowsTheOutputsE",
            {TowerSetting::kRetraction, 0.5, 0.5, 1},
            {"M82", "G1 Z5 F600", "G1 X10 Y10 E1", "G1 E0 F2400", "G1 X20 Y10 E1", "G1 Z10.2 E1"},
            {"M82", "G1 Z5 F600", "G1 X10 Y10 E1", "G1 E0.5 F2400", "G1 X20 Y10 E1.5", "G1 Z10.2 E1.5"}}),
    [](const ::testing::TestParamInfo<RetractionLinesCase>& info) { return std::string(info.param.name); });

TEST(RetractionTower, WipeKeepsItsPathAndSharesOneFactor) {
  const std::string input = ReadFile(kFixtures + "/prusa-wipe.gcode");
  const std::vector<std::string> out = Lines(Rewrite(input, {TowerSetting::kRetraction, 1.6, 1.6, 1}));
  // 0.152 + 0.4 + 0.248 = 0.8 taken back, doubled: every move of it twice as long.
  const std::vector<std::string> wipe = {"G1 E-0.304 F2100",   ";WIPE_START",        "G1 F8640;_WIPE",
                                         "G1 X20.4 Y20 E-0.8", "G1 X21 Y20 E-0.496", ";WIPE_END"};
  EXPECT_NE(std::search(out.begin(), out.end(), wipe.begin(), wipe.end()), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), "G1 E1.6 F2100"), out.end());
}

TEST(RetractionTower, SameLengthLeavesTheRetractionsAsTheyAre) {
  const std::string input = ReadFile(kFixtures + "/prusa-wipe.gcode");
  SettingTower tower{TowerSetting::kRetraction, 0.8, 0.8, 0.1};
  tower.levelHeightMm = 50;  // one level over the whole column
  const std::vector<std::string> out = Lines(Rewrite(input, tower));
  const std::vector<std::string> in = Lines(input);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 2, out.end()), in) << "a factor of 1 changes no byte";
}

TEST(RetractionTower, FirmwareRetractionGetsM207PerLevel) {
  const std::string input = ReadFile(kFixtures + "/firmware-retraction.gcode");
  const SettingTower tower{TowerSetting::kRetraction, 0.5, 2, 0.5};
  const std::vector<std::string> out = Lines(Rewrite(input, tower));
  // Every G10 retracts with the length of its level: the last M207 before it.
  std::string length;
  int retractions = 0;
  double z = 0;
  TGCode g;
  for (const std::string& line : out) {
    const std::string code = ParseGCodeLine(line, g);
    if (code == "M207") length = line;
    if ((code == "G0" || code == "G1") && g.HasZ) z = g.Z;
    if (code == "G1" && g.HasE) {
      EXPECT_GT(g.E, 0) << "moves are not rewritten: " << line;
    }
    if (code != "G10") continue;
    ++retractions;
    const int64_t level = std::min<int64_t>(static_cast<int64_t>(z / 10) + 1, 4);
    EXPECT_EQ(length, SettingTowerCommand(tower, level)) << "at " << z << " mm";
  }
  EXPECT_EQ(retractions, 7);
  EXPECT_NE(std::find(out.begin(), out.end(), "M207 S1.5 F2400"), out.end())
      << "the start code is left alone";
  EXPECT_NE(std::find(out.begin(), out.end(), "; M207 S3"), out.end())
      << "the slicer's later M207 is silenced";
  EXPECT_EQ(
      std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("M207 S", 0) == 0; }),
      5)
      << "the slicer's own in the start code and one per level";
}

}  // namespace
