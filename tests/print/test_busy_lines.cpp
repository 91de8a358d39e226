// A run of the same firmware busy line is one line of the log that counts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gcode/code_page_1251.h"
#include "print/busy_lines.h"

namespace {

// The lines a log shows for `logged`, applying the run as the terminal does.
std::vector<std::u16string> Shown(const std::vector<std::string>& logged) {
  std::vector<std::u16string> shown;
  TBusyRun run;
  for (const std::string& line : logged) {
    if (run.Repeats(line)) {
      shown.back() = Cp1251ToUtf16(line) + BusyRunCount(run.Count());
    } else {
      shown.push_back(Cp1251ToUtf16(line));
    }
  }
  return shown;
}

struct RunCase {
  const char* name;
  std::vector<std::string> logged;
  std::vector<std::u16string> shown;
};

class BusyRunTable : public testing::TestWithParam<RunCase> {};

TEST_P(BusyRunTable, ShowsEachRunOfOneBusyLineAsOneCountedLine) {
  EXPECT_EQ(Shown(GetParam().logged), GetParam().shown)
      << "a busy line repeating the line just before it only counts it; every other line stays";
}

const std::string kBusy = "echo:busy: processing";
const std::u16string kShownBusy = u"echo:busy: processing";

INSTANTIATE_TEST_SUITE_P(
    Logs, BusyRunTable,
    testing::Values(
        // A single busy line has no count.
        RunCase{"Single", {kBusy}, {kShownBusy}},
        // The count appears from the second one.
        RunCase{"Two", {kBusy, kBusy}, {kShownBusy + u" ×2"}},
        // A whole G29 on the test firmware.
        RunCase{"ThirtyFive", std::vector<std::string>(35, kBusy), {kShownBusy + u" ×35"}},
        // Other repeated lines stay as they came.
        RunCase{"RepeatedOkStays", {"ok", "ok"}, {u"ok", u"ok"}},
        // A different line in between ends the run.
        RunCase{"OkBetweenEndsTheRun", {kBusy, "ok", kBusy}, {kShownBusy, u"ok", kShownBusy}},
        // A different busy line starts a run of its own.
        RunCase{"DifferentBusyLines",
                {kBusy, kBusy, "echo:busy: paused for user", "echo:busy: paused for user",
                 "echo:busy: paused for user"},
                {kShownBusy + u" ×2", u"echo:busy: paused for user ×3"}},
        // Runs before and after other lines are counted apart; a count of 10 and more has its digits.
        RunCase{"RunsApart",
                [] {
                  std::vector<std::string> lines(12, kBusy);
                  lines.push_back("X:0.00 Y:0.00 Z:10.00 E:0.00");
                  lines.insert(lines.end(), 3, kBusy);
                  lines.push_back("ok");
                  return lines;
                }(),
                {kShownBusy + u" ×12", u"X:0.00 Y:0.00 Z:10.00 E:0.00", kShownBusy + u" ×3", u"ok"}},
        // A line that only mentions being busy is not the firmware's busy line.
        RunCase{"NotABusyLine",
                {"echo: busy: processing", "echo: busy: processing"},
                {u"echo: busy: processing", u"echo: busy: processing"}},
        // Code page 1251 text around a run stays as it is.
        RunCase{"CyrillicAround",
                {"\xcf\xf0\xe8\xe2\xe5\xf2", kBusy, kBusy, "\xcf\xf0\xe8\xe2\xe5\xf2"},
                {u"Привет", kShownBusy + u" ×2", u"Привет"}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(BusyLine, TellsTheFirmwaresBusyLines) {
  EXPECT_TRUE(IsBusyLine("echo:busy: processing"));
  EXPECT_TRUE(IsBusyLine("echo:busy: paused for user"));
  EXPECT_TRUE(IsBusyLine("echo:busy: paused for host"));
  EXPECT_TRUE(IsBusyLine("busy: paused for user"))
      << "the form without \"echo:\" is busy for the print sender too";
  EXPECT_FALSE(IsBusyLine("ok"));
  EXPECT_FALSE(IsBusyLine("echo:Unknown command: \"busy\""));
  EXPECT_FALSE(IsBusyLine("")) << "an empty line is no busy line, and two of them are two lines";
}

TEST(BusyLine, EndingTheRunStartsAfresh) {
  TBusyRun run;
  EXPECT_FALSE(run.Repeats(kBusy));
  EXPECT_TRUE(run.Repeats(kBusy));
  EXPECT_EQ(run.Count(), 2U);
  run.End();
  EXPECT_EQ(run.Count(), 0U);
  EXPECT_FALSE(run.Repeats(kBusy)) << "after the log was cleared the next busy line is a line of its own";
  EXPECT_EQ(run.Count(), 1U);
}

}  // namespace
