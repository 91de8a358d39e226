// After a tower print: the level at a measured height, the firmware's settings sent and read back
// from its own reports, the slicer's places, the new flow ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/setting_tower.h"
#include "tools/tower_choice.h"

namespace {

struct HeightCase {
  const char* name;
  double heightMm;
  double levelHeightMm;
  int64_t levels;
  std::optional<int64_t> level;
};

void PrintTo(const HeightCase& c, std::ostream* os) {
  *os << c.name;
}

class LevelAtHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(LevelAtHeight, FindsTheLevelHoldingTheHeight) {
  const HeightCase& c = GetParam();
  EXPECT_EQ(TowerLevelAtHeight(c.heightMm, c.levelHeightMm, c.levels), c.level);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Heights, LevelAtHeight,
    ::testing::Values(
        // The first layers belong to level 1.
        HeightCase{"Bottom", 0.2, 10, 8, 1},
        // The value changes where a level starts, so a boundary belongs to the level above.
        HeightCase{"OnBoundary", 10, 10, 8, 2}, HeightCase{"JustBelowBoundary", 9.99, 10, 8, 1},
        HeightCase{"MiddleLevel", 34.5, 10, 8, 4},
        // The tower's top is still its last level; above it there is no level.
        HeightCase{"TopOfTower", 80, 10, 8, 8}, HeightCase{"AboveTower", 80.1, 10, 8, std::nullopt},
        HeightCase{"ShortLevels", 7.5, 2.5, 5, 4},
        // Nonsense measurements select nothing.
        HeightCase{"Negative", -0.1, 10, 8, std::nullopt},
        HeightCase{"NotANumber", kNaN, 10, 8, std::nullopt}, HeightCase{"NoLevels", 5, 10, 0, std::nullopt},
        HeightCase{"ZeroLevelHeight", 5, 0, 8, std::nullopt}),
    [](const ::testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

struct BandCase {
  const char* name;
  double heightMm;
  std::optional<int64_t> level;
};

void PrintTo(const BandCase& c, std::ostream* os) {
  *os << c.name;
}

class LevelAtHeightInBands : public ::testing::TestWithParam<BandCase> {};

// Levels of a generated tower: a base below level 1, a short first level, a gap above level 2.
const std::vector<TLevelBand> kBands = {{0.6, 5}, {5, 12.5}, {13, 20}};

TEST_P(LevelAtHeightInBands, FindsTheLevelWhoseBandHoldsTheHeight) {
  EXPECT_EQ(TowerLevelAtHeight(GetParam().heightMm, kBands), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, LevelAtHeightInBands,
    ::testing::Values(
        // The base under the first level is no level.
        BandCase{"BelowFirstLevel", 0.4, std::nullopt}, BandCase{"BottomOfFirstLevel", 0.6, 1},
        // A shared boundary belongs to the level above, as with equal levels.
        BandCase{"SharedBoundary", 5, 2}, BandCase{"InsideSecond", 12, 2},
        // The top of a level under a gap is still that level; the gap is none.
        BandCase{"TopUnderGap", 12.5, 2}, BandCase{"InGap", 12.7, std::nullopt},
        BandCase{"TopOfTower", 20, 3}, BandCase{"AboveTower", 20.1, std::nullopt},
        BandCase{"NotANumber", kNaN, std::nullopt}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST(LevelAtHeightInBands, NoBandsHoldNothing) {
  EXPECT_EQ(TowerLevelAtHeight(1.0, std::vector<TLevelBand>{}), std::nullopt);
}

struct ReportCase {
  const char* name;
  const char* setting;
  const char* line;
  std::optional<double> value;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FirmwareReport, ReadsTheSettingFromTheFirmwaresReport) {
  const ReportCase& c = GetParam();
  const FirmwareHeldSetting* setting = FindFirmwareHeldSetting(c.setting);
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(ReadFirmwareSetting(*setting, c.line), c.value) << "line: " << c.line;
}

// Report lines as Marlin 2.1 prints them: the command without parameters, and M503.
INSTANTIATE_TEST_SUITE_P(
    Marlin, FirmwareReport,
    ::testing::Values(
        ReportCase{"LinearAdvanceInWords", "pressure-advance", "echo:Advance K=0.04", 0.04},
        ReportCase{"LinearAdvanceM503", "pressure-advance", "echo:  M900 K0.22", 0.22},
        ReportCase{"InputShapingFirstAxis", "input-shaping", "  M593 X F40.00 D0.15", 40.0},
        ReportCase{"InputShapingEcho", "input-shaping", "echo:  M593 Y F37.50 D0.15", 37.5},
        ReportCase{"JunctionDeviationAmongOthers", "junction-deviation",
                   "echo:  M205 B20000.00 S0.00 T0.00 J0.02", 0.02},
        ReportCase{"PrintAcceleration", "acceleration", "echo:  M204 P1500.00 R1000.00 T3000.00", 1500.0},
        ReportCase{"FirmwareRetraction", "retraction", "echo:  M207 S0.80 W0.00 F2700.00 Z0.00", 0.8},
        // Other settings' lines, the echo of the command itself and broken numbers give nothing.
        ReportCase{"OtherCommand", "junction-deviation", "echo:  M204 P1500.00 R1000.00 T3000.00",
                   std::nullopt},
        ReportCase{"LongerCode", "junction-deviation", "echo:  M2050 J0.02", std::nullopt},
        ReportCase{"LetterInsideWord", "pressure-advance", "echo:  M900 XK0.2", std::nullopt},
        ReportCase{"NoValue", "retraction", "echo:  M207 S", std::nullopt},
        ReportCase{"Acknowledgement", "pressure-advance", "ok", std::nullopt},
        ReportCase{"UnknownCommand", "input-shaping", "echo:Unknown command: \"M593\"", std::nullopt}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(FirmwareHeldSettings, EveryOneIsATowerSettingAndItsCommandReadsBack) {
  for (const char* name :
       {"pressure-advance", "input-shaping", "junction-deviation", "acceleration", "retraction"}) {
    const FirmwareHeldSetting* setting = FindFirmwareHeldSetting(name);
    ASSERT_NE(setting, nullptr) << name;
    EXPECT_NE(FindTowerSetting(name), nullptr) << "a firmware setting is one a tower varies: " << name;
    const std::string command = FirmwareSettingCommand(*setting, 0.125);
    EXPECT_EQ(command.substr(0, 4), setting->code);
    // The firmware's report of what was sent reads back as the value sent, at the setting's places.
    const double sent = std::round(0.125 * std::pow(10, setting->decimals)) / std::pow(10, setting->decimals);
    EXPECT_EQ(ReadFirmwareSetting(*setting, "echo:  " + command), sent) << command;
  }
  EXPECT_EQ(FirmwareSettingCommand(*FindFirmwareHeldSetting("pressure-advance"), 0.04), "M900 K0.04");
  EXPECT_EQ(FirmwareSettingCommand(*FindFirmwareHeldSetting("acceleration"), 1500), "M204 P1500");
  EXPECT_EQ(FindFirmwareHeldSetting("fan"), nullptr) << "the slicer holds the fan";
}

TEST(SlicerSettings, EachSlicerSettingHasAPlaceInEverySlicer) {
  for (const char* name : {"temperature", "fan", "flow", "speed", "retraction", "flow-ratio", "retraction-length",
                           "max-volumetric-speed"}) {
    const std::vector<SlicerSettingPlace> places = SlicerSettingPlaces(name);
    ASSERT_EQ(places.size(), 3u) << name;
    EXPECT_STREQ(places[0].slicer, "PrusaSlicer");
    EXPECT_STREQ(places[1].slicer, "OrcaSlicer");
    EXPECT_STREQ(places[2].slicer, "Cura");
  }
  EXPECT_TRUE(SlicerSettingPlaces("input-shaping").empty()) << "the firmware holds input shaping";
  EXPECT_STREQ(SlicerSettingPlaces("flow-ratio")[0].where, SlicerSettingPlaces("flow")[0].where)
      << "the ratio itself is kept where the flow tower's ratio is";
  EXPECT_EQ(FindFirmwareHeldSetting("retraction-length"), nullptr) << "the slicer's retraction";
  EXPECT_EQ(FindFirmwareHeldSetting("max-volumetric-speed"), nullptr);
}

TEST(FlowRatio, ScalesThePrintedRatioByTheLevelsPercent) {
  EXPECT_DOUBLE_EQ(NewFlowRatio(1.00, 95), 0.95);
  EXPECT_DOUBLE_EQ(NewFlowRatio(0.98, 104), 1.02);  // 1.0192
  EXPECT_DOUBLE_EQ(NewFlowRatio(1.00, 100), 1.00);
}

TEST(VolumetricSpeed, KeepsTheMarginBelowTheChosenLevel) {
  EXPECT_DOUBLE_EQ(SafeVolumetricSpeed(20), 18);
  EXPECT_DOUBLE_EQ(SafeVolumetricSpeed(13), 11.7);
  EXPECT_DOUBLE_EQ(SafeVolumetricSpeed(11.5), 10.4);  // 10.35, rounded to tenths
}

}  // namespace
