// Heater tuning: the commands sent and the reading of the firmware's tuning report.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/pid_tune.h"

namespace {

using TState = TPidTuneReader::TState;

struct ReportCase {
  const char* name;
  std::vector<std::string> lines;
  TState state;
  int cycles;
  std::optional<TPidValues> result;
  std::string failure;  // the start of the failure text
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class PidReportTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PidReportTable, ReadsStateCyclesAndResult) {
  const ReportCase& c = GetParam();
  TPidTuneReader reader;
  for (const std::string& line : c.lines) reader.Feed(line);
  EXPECT_EQ(reader.State(), c.state) << "the run's end is read from the firmware's own words";
  EXPECT_EQ(reader.CyclesDone(), c.cycles) << "one cycle per bias text, glued or not";
  const std::optional<TPidValues> result = reader.Result();
  ASSERT_EQ(result.has_value(), c.result.has_value()) << "a result only from a finished, usable report";
  if (result) {
    EXPECT_DOUBLE_EQ(result->Kp, c.result->Kp);
    EXPECT_DOUBLE_EQ(result->Ki, c.result->Ki);
    EXPECT_DOUBLE_EQ(result->Kd, c.result->Kd);
  }
  EXPECT_EQ(reader.FailureText().substr(0, c.failure.size()), c.failure);
  EXPECT_EQ(reader.FailureText().empty(), c.failure.empty());
}

const std::vector<std::string> kHotEndReport{
    "PID Autotune start",
    " T:120.40 /0.00 B:19.37 /0.00 @:127 B@:0",
    " bias: 139 d: 115 min: 181.15 max: 200.90 T:182.07 /0.00 B:19.37 /0.00 @:127 B@:0",
    " bias: 145 d: 109 min: 183.02 max: 201.33 T:184.51 /0.00 B:19.37 /0.00 @:0 B@:0",
    " bias: 150 d: 104 min: 184.74 max: 200.56 Ku: 16.74 Tu: 10.32",
    " Classic PID ",
    " Kp: 10.04 Ki: 1.95 Kd: 12.96",
    "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h",
    "#define DEFAULT_Kp 10.04",
    "#define DEFAULT_Ki 1.95",
    "#define DEFAULT_Kd 12.96",
    "ok",
};

INSTANTIATE_TEST_SUITE_P(
    Transcripts, PidReportTable,
    ::testing::Values(
        // The hot end as current firmware prints it: bias texts glued to temperature reports.
        ReportCase{"HotEnd", kHotEndReport, TState::Finished, 3, TPidValues{10.04, 1.95, 12.96}, ""},
        // The bed says "No overshoot" and names its constants "bedKp".
        ReportCase{
            "Bed",
            {"PID Autotune start",
             " bias: 92 d: 92 min: 58.10 max: 61.90 T:22.00 /0.00 B:59.80 /0.00 @:0 B@:92",
             " bias: 90 d: 90 min: 58.40 max: 61.70",
             " bias: 91 d: 91 min: 58.30 max: 61.80 Ku: 31.24 Tu: 60.10", " No overshoot",
             " Kp: 6.25 Ki: 0.21 Kd: 125.21",
             "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h",
             "#define DEFAULT_bedKp 6.25", "#define DEFAULT_bedKi 0.21", "#define DEFAULT_bedKd 125.21"},
            TState::Finished,
            3,
            TPidValues{6.25, 0.21, 125.21},
            ""},
        // The define lines win over the last Kp line, and a temperature report never gives values,
        // not even the quiet query's "ok T:" answered in the middle of the define lines' way.
        ReportCase{
            "DefinesWin",
            {" Kp: 9.00 Ki: 1.00 Kd: 10.00", "ok T:200.00 /0.00 B:20.00 /0.00 @:0 B@:0",
             "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h",
             "#define DEFAULT_Kp 10.04", "#define DEFAULT_Ki 1.95", "#define DEFAULT_Kd 12.96"},
            TState::Finished,
            0,
            TPidValues{10.04, 1.95, 12.96},
            ""},
        // No define lines: the report ends at the next line, the values come from the last Kp line.
        ReportCase{
            "LastKpLine",
            {" Kp: 9.00 Ki: 1.00 Kd: 10.00", " Kp: 10.04 Ki: 1.95 Kd: 12.96",
             "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h",
             "ok"},
            TState::Finished,
            0,
            TPidValues{10.04, 1.95, 12.96},
            ""},
        // Fewer than three cycles: the finishing message is glued to the bias text and the constants are
        // zeros, which are no result.
        ReportCase{
            "CutShort",
            {"PID Autotune start",
             " bias: 139 d: 115 min: 181.15 max: 200.90 T:182.07 /0.00 B:19.37 /0.00 @:127 B@:0",
             " bias: 141 d: 113 min: 182.00 max: 228.13PID Autotune finished! Put the last Kp, Ki and Kd "
             "constants from below into Configuration.h",
             "#define DEFAULT_Kp 0.00", "#define DEFAULT_Ki 0.00", "#define DEFAULT_Kd 0.00", "ok"},
            TState::Finished,
            2,
            std::nullopt,
            ""},
        // Still running: a Kp line alone is no result yet.
        ReportCase{"Running",
                   {"PID Autotune start", " bias: 139 d: 115 min: 181.15 max: 200.90 Ku: 16.74 Tu: 10.32",
                    " Classic PID ", " Kp: 10.04 Ki: 1.95 Kd: 12.96"},
                   TState::Running,
                   1,
                   std::nullopt,
                   ""},
        ReportCase{"TooHigh",
                   {"PID Autotune failed! Temperature too high", "ok"},
                   TState::Failed,
                   0,
                   std::nullopt,
                   "PID Autotune failed! Temperature too high"},
        // A failure glued to a bias text is still read, and later lines change nothing.
        ReportCase{
            "GluedTimeout",
            {"PID Autotune start", " bias: 139 d: 115 min: 181.15 max: 200.90PID Autotune failed! timeout",
             "#define DEFAULT_Kp 10.04", "ok"},
            TState::Failed,
            1,
            std::nullopt,
            "PID Autotune failed! timeout"},
        ReportCase{"BadHeater",
                   {"PID Autotune failed! Bad heater id", "ok"},
                   TState::Failed,
                   0,
                   std::nullopt,
                   "PID Autotune failed! Bad heater id"},
        // The first error names the reason; the halt that follows does not replace it.
        ReportCase{"HeatingFailed",
                   {"PID Autotune start", "Error:Heating failed, system stopped! Heater_ID: 0",
                    "Error:Printer halted. kill() called!"},
                   TState::Failed,
                   0,
                   std::nullopt,
                   "Error:Heating failed"},
        ReportCase{
            "ThermalRunaway",
            {"PID Autotune start",
             " bias: 139 d: 115 min: 181.15 max: 200.90 T:150.00 /0.00 B:19.37 /0.00 @:0 B@:0",
             "Error:Thermal Runaway, system stopped! Heater_ID: 0", "Error:Printer halted. kill() called!"},
            TState::Failed,
            1,
            std::nullopt,
            "Error:Thermal Runaway"},
        ReportCase{"Halted",
                   {"Error:Printer halted. kill() called!"},
                   TState::Failed,
                   0,
                   std::nullopt,
                   "Error:Printer halted"},
        // Firmware built without tuning does not know the command.
        ReportCase{"UnknownCommand",
                   {"echo:Unknown command: \"M303 E0 S200 C8\"", "ok"},
                   TState::Failed,
                   0,
                   std::nullopt,
                   "Unknown command"},
        // Another command's refusal is not the tuning's.
        ReportCase{"OtherUnknown",
                   {"echo:Unknown command: \"M106 S255\"", "ok"},
                   TState::Running,
                   0,
                   std::nullopt,
                   ""}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(PidCommands, HotEndAndBed) {
  EXPECT_EQ(PidTuneCommand(TPidHeater::HotEnd, 215, 8), "M303 E0 S215 C8");
  EXPECT_EQ(PidTuneCommand(TPidHeater::Bed, 60, 5), "M303 E-1 S60 C5");
  // Numbers go out as every number the program sends: hundredths, no trailing zeros.
  EXPECT_EQ(PidApplyCommand(TPidHeater::HotEnd, {10.04, 1.95, 12.96}), "M301 P10.04 I1.95 D12.96");
  EXPECT_EQ(PidApplyCommand(TPidHeater::Bed, {70.5, 0.125, 305.4}), "M304 P70.5 I0.13 D305.4");
  EXPECT_EQ(PidQueryCommand(TPidHeater::Bed), "M304");
  EXPECT_EQ(HeaterOffCommand(TPidHeater::HotEnd), "M104 S0");
  EXPECT_EQ(HeaterOffCommand(TPidHeater::Bed), "M140 S0");
}

TEST(PidSettingsLine, ReadsTheReportOfItsOwnHeaterOnly) {
  const auto hotEnd = ReadPidSettings("  M301 P22.20 I1.08 D114.00", TPidHeater::HotEnd);
  ASSERT_TRUE(hotEnd.has_value());
  EXPECT_DOUBLE_EQ(hotEnd->Kp, 22.2);
  EXPECT_DOUBLE_EQ(hotEnd->Ki, 1.08);
  EXPECT_DOUBLE_EQ(hotEnd->Kd, 114);
  const auto bed = ReadPidSettings("echo:  M304 P10.00 I0.02 D305.40", TPidHeater::Bed);
  ASSERT_TRUE(bed.has_value()) << "the M503 report's form is read too";
  EXPECT_DOUBLE_EQ(bed->Kd, 305.4);
  EXPECT_FALSE(ReadPidSettings("  M304 P10.00 I0.02 D305.40", TPidHeater::HotEnd));
  EXPECT_FALSE(ReadPidSettings("echo:  M301 P22.20 I1.08", TPidHeater::HotEnd))
      << "all three values are needed";
  EXPECT_FALSE(ReadPidSettings("M3010 P1 I1 D1", TPidHeater::HotEnd));
  EXPECT_FALSE(ReadPidSettings("ok T:22.20 /0.00", TPidHeater::HotEnd));
}

TEST(PidSettingsLine, UsableValues) {
  EXPECT_TRUE(PidValuesUsable({10.04, 0, 12.96})) << "no integral term is a valid choice";
  EXPECT_FALSE(PidValuesUsable({0, 0, 0}));
  EXPECT_FALSE(PidValuesUsable({10, -1, 10}));
  EXPECT_FALSE(PidValuesUsable({10, 1, std::numeric_limits<double>::infinity()}));
}

}  // namespace
