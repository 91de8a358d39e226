// The printer's reply lines read: the acknowledgement and the hot end's temperature report.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gcode/printer_report.h"

namespace {

struct ReportCase {
  const char* name;
  const char* line;
  std::optional<double> measured;  // none: the line holds no hot-end reading
  std::optional<double> target;
  bool acknowledgement;
};

class HotEndReport : public testing::TestWithParam<ReportCase> {};

TEST_P(HotEndReport, ReadsTheHotEndFieldAndItsTarget) {
  const ReportCase& c = GetParam();
  const std::optional<THotEndReading> reading = ReadHotEndReport(c.line);
  ASSERT_EQ(reading.has_value(), c.measured.has_value()) << "only a line with a hot-end \"T:\" field is a reading";
  if (reading) {
    EXPECT_EQ(reading->MeasuredC, *c.measured) << "the measured temperature follows \"T:\"";
    EXPECT_EQ(reading->TargetC, c.target) << "the target follows \"/\"; 0 means the heater is off";
  }
  EXPECT_EQ(IsAcknowledgement(c.line), c.acknowledgement) << "\"ok\" alone or followed by details acknowledges";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HotEndReport,
    testing::Values(
        // Marlin acknowledges and reports in one line.
        ReportCase{"OkWithReport", "ok T:209.5 /210.0 B:60.0 /60.0 @:0 B@:0", 209.5, 210.0, true},
        // A report on a line of its own, the "ok" following.
        ReportCase{"ReportAlone", "T:24.8 /0.0 B:23.1 /0.0 @:0 B@:0", 24.8, std::nullopt, false},
        // Firmware that reports no target.
        ReportCase{"NoTarget", "ok T:180", 180.0, std::nullopt, true},
        // Several hot ends: the plain "T:" field is the active one, T0:/T1: are not taken for it.
        ReportCase{"NumberedExtruders", "ok T:200.0 /205.0 B:60 /60 T0:200.0 /205.0 T1:30.0 /0.0", 200.0, 205.0,
                   true},
        ReportCase{"OnlyNumberedField", "T0:200.0 /205.0", std::nullopt, std::nullopt, false},
        // A field name that merely ends in T is no hot-end field.
        ReportCase{"OtherFieldEndingInT", "echo:ET:12", std::nullopt, std::nullopt, false},
        ReportCase{"NoNumber", "T: /210", std::nullopt, std::nullopt, false},
        ReportCase{"PlainOk", "ok", std::nullopt, std::nullopt, true},
        ReportCase{"OkWithLineNumber", "ok N12 P15 B3", std::nullopt, std::nullopt, true},
        // Other lines.
        ReportCase{"Busy", "echo:busy: processing", std::nullopt, std::nullopt, false},
        ReportCase{"Error", "Error:Printer halted. kill() called!", std::nullopt, std::nullopt, false},
        ReportCase{"NotOk", "okay", std::nullopt, std::nullopt, false}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

struct UnknownCase {
  const char* name;
  const char* line;
  std::optional<std::string> code;
};

class UnknownCommand : public testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownCommand, NamesTheCommandTheFirmwareLacks) {
  const std::optional<std::string_view> code = ReadUnknownCommand(GetParam().line);
  EXPECT_EQ(code ? std::optional<std::string>(*code) : std::nullopt, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnknownCommand,
    testing::Values(
        // Marlin without linear advance or input shaping quotes the command as it was sent.
        UnknownCase{"LinearAdvance", "echo:Unknown command: \"M900\"", "M900"},
        UnknownCase{"InputShapingWithParameters", "echo:Unknown command: \"M593 X F40\"", "M593"},
        // The answers of firmware that knows them.
        UnknownCase{"LinearAdvanceReport", "echo:Advance K=0.00", std::nullopt},
        UnknownCase{"InputShapingReport", "echo:  M593 X F40.00 D0.15", std::nullopt},
        UnknownCase{"Ok", "ok", std::nullopt},
        UnknownCase{"EmptyQuote", "echo:Unknown command: \"\"", std::nullopt}),
    [](const testing::TestParamInfo<UnknownCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(BedReport, ReadsTheBedFieldOfTheSameReports) {
  const std::optional<THotEndReading> heating = ReadBedReport("ok T:209.5 /210.0 B:58.3 /60.0 @:0 B@:127");
  ASSERT_TRUE(heating.has_value());
  EXPECT_EQ(heating->MeasuredC, 58.3);
  EXPECT_EQ(heating->TargetC, 60.0);
  // A tuning report glued to a bias text; the bed is off, and "B@:" is its power, not its reading.
  const std::optional<THotEndReading> off =
      ReadBedReport(" bias: 139 d: 115 min: 181.15 max: 200.90 T:182.07 /0.00 B:19.37 /0.00 @:127 B@:0");
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->MeasuredC, 19.37);
  EXPECT_FALSE(off->TargetC.has_value());
  EXPECT_FALSE(ReadBedReport("ok T:180 B@:0")) << "a printer without a heated bed reports no \"B:\"";
}

}  // namespace

namespace {

TEST(FirmwareCapability, ReadsTheFlagOfTheNamedCapabilityOnly) {
  EXPECT_EQ(ReadFirmwareCapability("Cap:EEPROM:1", "EEPROM"), true);
  EXPECT_EQ(ReadFirmwareCapability("Cap:EEPROM:0", "EEPROM"), false);
  EXPECT_EQ(ReadFirmwareCapability("Cap:AUTOREPORT_TEMP:1", "AUTOREPORT_TEMP"), true);
  // A capability whose name begins like another's is not that one.
  EXPECT_EQ(ReadFirmwareCapability("Cap:EEPROM_EXTRA:1", "EEPROM"), std::nullopt);
  EXPECT_EQ(ReadFirmwareCapability("Cap:EEPROM:", "EEPROM"), std::nullopt);
  EXPECT_EQ(ReadFirmwareCapability("echo:Cap:EEPROM:1", "EEPROM"), std::nullopt);
  EXPECT_EQ(ReadFirmwareCapability("FIRMWARE_NAME:Marlin", "EEPROM"), std::nullopt);
}

}  // namespace
