// The endstop query, the lost-step probe and the timing run against a scripted printer: it records
// every command, follows the commanded position of each axis, and answers "M119" from a script of
// where the endstop triggers and how long a timed return move takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gcode/gcode.h"
#include "tools/speed_probe.h"

namespace {

class ScriptedPrinter : public TSpeedPrinter {
 public:
  // The min endstop of an axis reads triggered once its commanded position is at or below this.
  std::map<TSpeedAxis, double> triggerAtMm{{TSpeedAxis::X, 0}, {TSpeedAxis::Y, 0}, {TSpeedAxis::Z, 0}};
  // Durations of the timed return moves (a move to the axis's reference point), in order.
  std::deque<uint32_t> returnMs;
  double probeOffsetZ = 0;
  uint32_t nowMs = 1000;
  bool answerM119 = true;

  std::vector<std::string> commands;
  std::vector<uint32_t> waits;
  std::vector<std::string> logged;

  bool SendGCodeWait(const std::string& command, uint32_t timeOutMs) override {
    commands.push_back(command);
    waits.push_back(timeOutMs);
    TGCode g;
    const std::string code = ParseGCodeLine(command, g);
    if (code == "G1") Move(g);
    if (code == "M119") return AnswerEndstops();
    return true;
  }
  void ClearEndstops() override { flags_.clear(); }
  bool EndstopTriggered(TSpeedAxis axis) const override { return flags_.count(axis) != 0; }
  double ProbeOffsetZ() const override { return probeOffsetZ; }
  uint32_t TickMs() override { return nowMs; }
  void LogForced(const std::string& text) override { logged.push_back(text); }

  int Count(const std::string& command) const {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
  }

 private:
  // A poll of the endstops takes this long while a timed move is on its way.
  static constexpr uint32_t kPollMs = 7;

  void Move(const TGCode& g) {
    const std::pair<TSpeedAxis, bool> given[] = {
        {TSpeedAxis::X, g.HasX}, {TSpeedAxis::Y, g.HasY}, {TSpeedAxis::Z, g.HasZ}};
    for (const auto& [axis, has] : given) {
      if (!has) continue;
      const double target = axis == TSpeedAxis::X ? g.X : axis == TSpeedAxis::Y ? g.Y : g.Z;
      position_[axis] = target;
      // A move to the reference point without a feed word is the timed return.
      const double reference = axis == TSpeedAxis::Z ? -probeOffsetZ : 0;
      if (!g.HasF && target == reference && !returnMs.empty()) {
        remainingMs_ = returnMs.front();
        returnMs.pop_front();
      }
    }
  }

  bool AnswerEndstops() {
    const uint32_t stepMs = remainingMs_ > 0 ? std::min(kPollMs, remainingMs_) : kPollMs;
    nowMs += stepMs;  // wraps like the real tick counter
    remainingMs_ -= std::min(stepMs, remainingMs_);
    if (!answerM119) return false;
    const bool arrived = remainingMs_ == 0;
    for (const auto& [axis, at] : position_) {
      if (arrived && at <= triggerAtMm[axis]) flags_[axis] = true;
    }
    return true;
  }

  std::map<TSpeedAxis, double> position_;
  std::map<TSpeedAxis, bool> flags_;
  uint32_t remainingMs_ = 0;  // of the timed move on its way
};

TSpeedTestParams Params() {
  TSpeedTestParams p;
  p.BedX = 200;
  p.BedY = 180;
  p.BedZ = 30;
  return p;
}

using Commands = std::vector<std::string>;

TEST(SpeedProbe, ProbeThatFailsInItsFirstSeriesSendsOneOutAndBackOneCreepAndHomes) {
  ScriptedPrinter printer;
  printer.triggerAtMm[TSpeedAxis::X] = 1;
  const TSpeedTestParams params = Params();
  TSpeedProbe probe(printer, params);

  EXPECT_FALSE(probe.ProbeLostSteps(TSpeedAxis::X, 600)) << "an endstop seen at 1 mm means lost steps";
  const Commands expected = {
      "G1 X3 F1800",    "M400", "M114",                                         // start position
      "G1 X200 F36000", "M400", "M114", "G1 X3", "M400", "M114",                // one out-and-back
      "M119",           "G1 X2.5 F1800", "M400", "M114", "M119", "G1 X2 F1800", "M400", "M114",
      "M119",           "G1 X1.5 F1800", "M400", "M114", "M119", "G1 X1 F1800", "M400", "M114",
      "M119",                                                                   // triggered at 1
      "G28"};
  EXPECT_EQ(printer.commands, expected) << "every position query follows an M400, and a failure homes";
  EXPECT_EQ(CreepPosition, 1) << "the creep stops where the endstop was seen";
}

TEST(SpeedProbe, WaitsLikeHomingForMovesToFinishAndOneSecondForEveryOtherCommand) {
  ScriptedPrinter printer;
  printer.triggerAtMm[TSpeedAxis::X] = 1;
  const TSpeedTestParams params = Params();
  TSpeedProbe(printer, params).ProbeLostSteps(TSpeedAxis::X, 600);
  ASSERT_EQ(printer.commands.size(), printer.waits.size());
  for (size_t i = 0; i < printer.commands.size(); ++i) {
    const bool long_wait = printer.commands[i] == "M400" || printer.commands[i] == "G28";
    EXPECT_EQ(printer.waits[i], long_wait ? 45000u : 1000u) << printer.commands[i]
                                                            << ": homing and M400 wait 45 s, the rest 1 s";
  }
}

TEST(SpeedProbe, ProbeThatPassesRunsSixteenOutAndBacksInThreeSeriesAndDoesNotHome) {
  ScriptedPrinter printer;
  const TSpeedTestParams params = Params();
  TSpeedProbe probe(printer, params);

  EXPECT_TRUE(probe.ProbeLostSteps(TSpeedAxis::Y, 337.5)) << "an endstop seen at 0 means no lost steps";
  EXPECT_EQ(printer.Count("G1 Y180 F20250"), 16) << "series of 1, 5 and 10 out moves at speed × 60";
  EXPECT_EQ(printer.Count("G1 Y0 F1800"), 3) << "each series ends with its own creep to the endstop";
  EXPECT_EQ(printer.Count("G1 Y3 F1800"), 3) << "each series starts with a slow move to its start position";
  EXPECT_EQ(printer.Count("G1 Y3"), 16) << "every return runs without a feed word, at the speed under test";
  EXPECT_EQ(printer.Count("G28"), 0) << "a passing probe leaves the axis at its endstop";
  EXPECT_EQ(printer.Count("M114"), printer.Count("M400")) << "every position query waits for the moves";
}

TEST(SpeedProbe, ZProbeShiftsEveryPositionByTheProbeOffset) {
  ScriptedPrinter printer;
  printer.probeOffsetZ = -1.5;
  printer.triggerAtMm[TSpeedAxis::Z] = 2;
  const TSpeedTestParams params = Params();
  TSpeedProbe probe(printer, params);

  EXPECT_TRUE(probe.ProbeLostSteps(TSpeedAxis::Z, 15)) << "Z 2 is 0.5 above the shifted reference point 1.5";
  const Commands firstSeries(printer.commands.begin(), printer.commands.begin() + 14);
  const Commands expected = {"G1 Z4.5 F120", "M400", "M114", "G1 Z30 F900", "M400", "M114", "G1 Z4.5", "M400", "M114",
                             "M119",    "G1 Z4 F120", "M400", "M114", "M119"};
  EXPECT_EQ(firstSeries, expected) << "Z starts at 3 − offset, goes out to BedZ and creeps at F120";
  EXPECT_EQ(printer.Count("G1 Z2 F120"), 3) << "the creep reaches Z 2 in each series";
  EXPECT_EQ(printer.Count("G1 Z1.5 F120"), 0) << "and stops there";
}

// Where the endstop is first seen, measured from the reference point, decides the probe.
struct JudgeCase {
  const char* name;
  TSpeedAxis axis;
  double probeOffsetZ;
  double triggerFromReferenceMm;
  bool passes;
};

class SpeedProbeJudge : public testing::TestWithParam<JudgeCase> {};

TEST_P(SpeedProbeJudge, PassesOnlyWithinOneCreepStepOfTheReferencePoint) {
  const JudgeCase& c = GetParam();
  ScriptedPrinter printer;
  printer.probeOffsetZ = c.probeOffsetZ;
  const double reference = c.axis == TSpeedAxis::Z ? -c.probeOffsetZ : 0;
  printer.triggerAtMm[c.axis] = reference + c.triggerFromReferenceMm;
  const TSpeedTestParams params = Params();

  EXPECT_EQ(TSpeedProbe(printer, params).ProbeLostSteps(c.axis, 100), c.passes)
      << "the axis passes when the endstop is first seen at most 0.5 mm from its reference point";
  EXPECT_EQ(printer.Count("G28"), c.passes ? 0 : 1) << "only a failed probe homes";
  EXPECT_EQ(printer.commands.back(), c.passes ? "M119" : "G28") << "a failed probe ends with homing";
  EXPECT_EQ(printer.logged.empty(), c.triggerFromReferenceMm >= -CreepStep)
      << "only an endstop beyond the creep's reach is reported as not found";
}

INSTANTIATE_TEST_SUITE_P(
    Judgements, SpeedProbeJudge,
    testing::Values(
        // Already triggered at the start position: the carriage fell far short.
        JudgeCase{"TriggeredAtStart", TSpeedAxis::X, 0, 3, false},
        // One step too early.
        JudgeCase{"AtOne", TSpeedAxis::X, 0, 1, false},
        // The three passing positions.
        JudgeCase{"AtHalf", TSpeedAxis::X, 0, 0.5, true},
        JudgeCase{"AtReference", TSpeedAxis::Y, 0, 0, true},
        JudgeCase{"AtMinusHalf", TSpeedAxis::X, 0, -0.5, true},
        // One step too late: the carriage overshot; the creep stops before it and says so.
        JudgeCase{"AtMinusOne", TSpeedAxis::Y, 0, -1, false},
        // With a Z offset of −1.5 the passing positions are Z 2, 1.5 and 1.
        JudgeCase{"ZShiftedAtHalf", TSpeedAxis::Z, -1.5, 0.5, true},
        JudgeCase{"ZShiftedAtMinusHalf", TSpeedAxis::Z, -1.5, -0.5, true},
        JudgeCase{"ZShiftedAtOne", TSpeedAxis::Z, -1.5, 1, false},
        // Without an offset Z works like X.
        JudgeCase{"ZUnshiftedAtReference", TSpeedAxis::Z, 0, 0, true}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

TEST(SpeedProbe, CreepStopsAtTheLastPassingPositionAndCountsAsLostSteps) {
  ScriptedPrinter printer;
  printer.triggerAtMm[TSpeedAxis::X] = -1000;  // an endstop that never triggers
  const TSpeedTestParams params = Params();

  EXPECT_FALSE(TSpeedProbe(printer, params).ProbeLostSteps(TSpeedAxis::X, 100))
      << "an endstop not found within the bound means lost steps";
  EXPECT_EQ(printer.Count("M119"), 8) << "the endstop is read at 3, 2.5, ... down to −0.5 and no further";
  EXPECT_EQ(printer.Count("G1 X-0.5 F1800"), 1) << "the creep reaches the last position that can pass";
  EXPECT_EQ(printer.Count("G1 X-1 F1800"), 0) << "and not one step more: a trigger there fails anyway";
  EXPECT_EQ(printer.commands.back(), "G28") << "the axis is homed after the failed probe";
  EXPECT_EQ(printer.logged, std::vector<std::string>{"Ось X: концевик не сработал в пределах 0.5 мм за точкой "
                                                     "отсчёта, считаю пропуск шагов"})
      << "the user is told why the probe failed";
}

TEST(SpeedProbe, CreepBoundIsMeasuredFromTheShiftedZReference) {
  ScriptedPrinter printer;
  printer.probeOffsetZ = -1.5;
  printer.triggerAtMm[TSpeedAxis::Z] = -1000;
  const TSpeedTestParams params = Params();

  EXPECT_FALSE(TSpeedProbe(printer, params).ProbeLostSteps(TSpeedAxis::Z, 10));
  EXPECT_EQ(printer.Count("G1 Z1 F120"), 1) << "Z creeps to half a step below its reference point 1.5";
  EXPECT_EQ(printer.Count("G1 Z0.5 F120"), 0) << "and never drives the nozzle further toward the bed";
}

TEST(SpeedProbe, EndstopQueryForgetsEarlierFlagsAndReadsOpenWithoutAnAnswer) {
  ScriptedPrinter printer;
  const TSpeedTestParams params = Params();
  TSpeedProbe probe(printer, params);
  printer.SendGCodeWait("G1 X0", 1000);
  ASSERT_TRUE(probe.MinTriggered(TSpeedAxis::X)) << "at the reference point the endstop reads triggered";
  EXPECT_FALSE(probe.MinTriggered(TSpeedAxis::Y)) << "each axis has its own flag";

  printer.answerM119 = false;
  EXPECT_FALSE(probe.MinTriggered(TSpeedAxis::X)) << "a query without an answer reads open, not the old flag";
  EXPECT_EQ(printer.Count("M119"), 3) << "every query is one round trip";
}

// Timing runs: each timed return move has a scripted duration.
struct TimingCase {
  const char* name;
  TSpeedAxis axis;
  std::deque<uint32_t> returnMs;
  uint32_t startTickMs;
  uint32_t expectedMs;
  int outMoves;
};

class SpeedTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(SpeedTiming, ReturnsTheShortestOfFiveReturnsOrTheTimeOutMark) {
  const TimingCase& c = GetParam();
  ScriptedPrinter printer;
  printer.triggerAtMm[TSpeedAxis::Z] = 0;
  printer.returnMs = c.returnMs;
  printer.nowMs = c.startTickMs;
  const TSpeedTestParams params = Params();

  EXPECT_EQ(TSpeedProbe(printer, params).TimeMove(c.axis, 300), c.expectedMs)
      << "the result is the shortest return time, or 99999 when a return ran out of time";
  const std::string out = c.axis == TSpeedAxis::Z ? "G1 Z30 F18000" : "G1 X200 F18000";
  EXPECT_EQ(printer.Count(out), c.outMoves) << "a timed-out move ends the run at once";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SpeedTiming,
    testing::Values(
        // Five moves: the shortest counts.
        TimingCase{"Shortest", TSpeedAxis::X, {820, 800, 810, 800, 830}, 1000, 800, 5},
        // The tick counter wraps during the run: unsigned differences still measure right.
        TimingCase{"TickWraps", TSpeedAxis::X, {820, 800, 810, 800, 830}, 0xFFFFFE00u, 800, 5},
        // The first move runs over 20 s: the run ends with the mark after that one move.
        TimingCase{"FirstMoveTimesOut", TSpeedAxis::X, {20100, 800, 800, 800, 800}, 1000, kTimedOutMs, 1},
        // A move of exactly 20 s is still within the limit.
        TimingCase{"AtTheLimit", TSpeedAxis::X, {20000, 20000, 20000, 20000, 20000}, 1000, 20000, 5},
        // Z is allowed 60 s for a move.
        TimingCase{"ZHasALongerLimit", TSpeedAxis::Z, {30000, 31000, 45000, 59000, 40000}, 1000, 30000, 5},
        TimingCase{"ZTimesOut", TSpeedAxis::Z, {30000, 60100, 100, 100, 100}, 1000, kTimedOutMs, 2}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(SpeedTiming, EachMoveGoesOutSettlesThenTimesTheReturnToTheShiftedReference) {
  ScriptedPrinter printer;
  printer.probeOffsetZ = -1.5;
  printer.triggerAtMm[TSpeedAxis::Z] = 1.5;
  printer.returnMs = {20, 20, 20, 20, 20};
  const TSpeedTestParams params = Params();

  TSpeedProbe(printer, params).TimeMove(TSpeedAxis::Z, 10);
  const Commands firstMove(printer.commands.begin(), printer.commands.begin() + 5);
  const Commands expected = {"G1 Z30 F600", "M400", "M114", "G1 Z1.5", "M119"};
  EXPECT_EQ(firstMove, expected) << "the clock starts once the out move is done; Z returns to 0 − offset";
  EXPECT_EQ(printer.Count("G1 Z1.5"), 5) << "five timed moves";
}

}  // namespace
