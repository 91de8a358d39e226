// The search of one axis, driven by scripted probe and timing results: the worked examples of the
// speed test as a table, then the bounds that end a search which would otherwise never finish.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/speed_run_record.h"
#include "tools/speed_search.h"

namespace {

using ProbeModel = bool (*)(double speedMmS);
using TimingModel = uint32_t (*)(double speedMmS);

// Runs one search and records what it asked the printer for.
struct Recorded {
  std::vector<double> probes;
  std::vector<double> timings;
  std::vector<std::string> progress;
  int homes = 0;
  double startSpeed = 0;
  double bestSpeed = -1;
  TSpeedSearchResult result;
  TSpeedRunRecord reported;  // what the search told its observer
};

Recorded Search(TSpeedAxis axis, double tolerance, double startSpeed, ProbeModel probe, TimingModel timing) {
  Recorded r;
  r.startSpeed = startSpeed;
  TSpeedSearchSteps steps;
  steps.Home = [&] { ++r.homes; };
  steps.ProbeLostSteps = [&](double v) {
    r.probes.push_back(v);
    return probe(v);
  };
  steps.TimeMove = [&](double v) {
    r.timings.push_back(v);
    return timing(v);
  };
  steps.Progress = [&](const std::string& text) { r.progress.push_back(text); };
  steps.Observer = &r.reported;
  r.result = FindMaxSpeed(axis, tolerance, r.startSpeed, r.bestSpeed, steps);
  return r;
}

// The observer was told every probe and timing run with its result, in order, and how the search ended.
void ExpectReportedToTheObserver(const Recorded& r, TSpeedAxis axis, ProbeModel probe, TimingModel timing) {
  ASSERT_EQ(r.reported.Axes().size(), 1u) << "one search reports one axis, restarts included";
  const TSpeedAxisRecord& reported = r.reported.Axes().front();
  EXPECT_EQ(reported.Axis, axis);
  std::vector<double> probeSpeeds;
  for (const TSpeedProbeMark& mark : reported.Probes) {
    probeSpeeds.push_back(mark.SpeedMmS);
    EXPECT_EQ(mark.Passed, probe(mark.SpeedMmS)) << "each probe is reported with its outcome";
  }
  EXPECT_EQ(probeSpeeds, r.probes) << "every probe is reported, in order";
  std::vector<double> timingSpeeds;
  for (const TSpeedTimingMark& mark : reported.Timings) {
    timingSpeeds.push_back(mark.SpeedMmS);
    EXPECT_EQ(mark.TimeMs, timing(mark.SpeedMmS)) << "each timing run is reported with its time";
  }
  EXPECT_EQ(timingSpeeds, r.timings) << "every timing run is reported, in order";
  EXPECT_TRUE(reported.Ended) << "the end of the search is reported";
  if (r.result.Found) {
    EXPECT_EQ(reported.FoundMmS, r.bestSpeed) << "the speed found is reported";
  } else {
    EXPECT_FALSE(reported.FoundMmS.has_value()) << "a search that found nothing reports no speed";
  }
}

struct SearchCase {
  const char* name;
  TSpeedAxis axis;
  double tolerance;
  double startSpeed;
  ProbeModel probe;
  TimingModel timing;
  std::vector<double> probes;
  std::vector<double> timings;
  int homes;
  double result;
  const char* line;
  double startSpeedAfter;
};

class SpeedSearchExample : public testing::TestWithParam<SearchCase> {};

TEST_P(SpeedSearchExample, TriesTheSpeedsOfTheExampleAndReportsItsResult) {
  const SearchCase& c = GetParam();
  const Recorded r = Search(c.axis, c.tolerance, c.startSpeed, c.probe, c.timing);
  EXPECT_EQ(r.probes, c.probes) << "the probe phase halves the bracket between passing and failing speeds";
  EXPECT_EQ(r.timings, c.timings) << "the timing phase halves below the reliable speed by the 3 % rule";
  EXPECT_EQ(r.homes, c.homes) << "every search and every restart begins by homing";
  EXPECT_TRUE(r.result.Found) << "the example ends with a result";
  EXPECT_EQ(r.bestSpeed, c.result) << "the result is the last tested speed, or the probe's within tolerance";
  EXPECT_EQ(r.result.Line, c.line) << "the result line prints the whole part of the speed";
  EXPECT_EQ(r.startSpeed, c.startSpeedAfter) << "only a timed-out run lowers the start speed";
  ExpectReportedToTheObserver(r, c.axis, c.probe, c.timing);
}

bool PassUpTo420(double v) { return v <= 420; }
bool PassUpTo300(double v) { return v <= 300; }
bool AlwaysPass(double) { return true; }
uint32_t SaturatingAt300(double v) { return static_cast<uint32_t>(200 + 250000 / std::min(v, 300.0)); }
uint32_t Inverse(double v) { return static_cast<uint32_t>(250000 / v); }
uint32_t TimesOutAbove500(double v) { return v > 500 ? kTimedOutMs : Inverse(v); }
uint32_t AlwaysTimesOut(double) { return kTimedOutMs; }
uint32_t ThreePercentSlowerBelow590(double v) { return v >= 590 ? 1000 : 1030; }
uint32_t JustOverThreePercentBelow590(double v) { return v >= 590 ? 1000 : 1031; }

INSTANTIATE_TEST_SUITE_P(
    Examples, SpeedSearchExample,
    testing::Values(
        // X passes up to 420 mm/s and the move time stops shrinking above 300 mm/s: result 293.
        SearchCase{"ProbeAndTiming", TSpeedAxis::X, 15, 600, PassUpTo420, SaturatingAt300,
                   {600, 300, 450, 375, 412.5, 431.25, 421.875, 417.1875},
                   {417.1875, 208.59375, 312.890625, 260.7421875, 286.81640625, 299.853515625, 293.3349609375},
                   1, 293.3349609375, "Определена максимальная скорость X: 293 (мм/с)", 600},
        // The start speed passes at once; the last tested speed lies within 15 of it, so it is kept.
        SearchCase{"StartSpeedPasses", TSpeedAxis::X, 15, 600, AlwaysPass, Inverse, {600},
                   {600, 300, 450, 525, 562.5, 581.25, 590.625, 585.9375}, 1, 600,
                   "Определена максимальная скорость X: 600 (мм/с)", 600},
        // The limit is exactly a speed that passed: the failing speeds close in on it until they lie
        // less than 1 mm/s above it, and the phase settles on it.
        SearchCase{"SettlesOnAPassingSpeedAtTheLimit", TSpeedAxis::X, 15, 600, PassUpTo300, Inverse,
                   {600, 300, 450, 375, 337.5, 318.75, 309.375, 304.6875, 302.34375, 301.171875, 300.5859375},
                   {300, 150, 225, 262.5, 281.25, 290.625, 295.3125}, 1, 300,
                   "Определена максимальная скорость X: 300 (мм/с)", 600},
        // Timing runs above 500 mm/s time out: the search restarts from 540, then from 486.
        SearchCase{"RestartsAfterTimedOutRuns", TSpeedAxis::Y, 15, 600, AlwaysPass, TimesOutAbove500,
                   {600, 540, 486},
                   {600, 540, 486, 243, 364.5, 425.25, 455.625, 470.8125, 478.40625, 474.609375}, 3, 486,
                   "Определена максимальная скорость Y: 486 (мм/с)", 486},
        // A start speed not above the tolerance ends after one timing run, even a timed-out one.
        SearchCase{"StartNotAboveTolerance", TSpeedAxis::Z, 2, 2, AlwaysPass, AlwaysTimesOut, {2}, {2}, 1, 2,
                   "Определена максимальная скорость Z: 2 (мм/с)", 2},
        // 1030 ms against 1000 ms is exactly 3 % slower and still fast enough, so the search keeps halving.
        SearchCase{"ThreePercentIsFastEnough", TSpeedAxis::X, 15, 600, AlwaysPass, ThreePercentSlowerBelow590,
                   {600}, {600, 300, 150, 75, 37.5, 18.75, 9.375, 4.6875}, 1, 4.6875,
                   "Определена максимальная скорость X: 4 (мм/с)", 600},
        // 1031 ms is too slow: the search climbs back toward the probe's speed and keeps it.
        SearchCase{"JustOverThreePercentIsTooSlow", TSpeedAxis::X, 15, 600, AlwaysPass,
                   JustOverThreePercentBelow590, {600},
                   {600, 300, 450, 525, 562.5, 581.25, 590.625, 585.9375, 592.96875}, 1, 600,
                   "Определена максимальная скорость X: 600 (мм/с)", 600}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(SpeedSearch, SetsTheBestSpeedToTheProbeResultBeforeTiming) {
  double best = 0;
  double start = 600;
  TSpeedSearchSteps steps;
  steps.Home = [] {};
  steps.ProbeLostSteps = PassUpTo420;
  steps.TimeMove = [&](double) -> uint32_t {
    EXPECT_EQ(best, 417.1875) << "the timing phase snaps back to the probe phase's speed, so it is set first";
    return 1000;
  };
  FindMaxSpeed(TSpeedAxis::X, 15, start, best, steps);
}

TEST(SpeedSearch, ShowsWhichAxisAndSpeedIsBeingTested) {
  const Recorded r = Search(TSpeedAxis::X, 15, 600, PassUpTo420, SaturatingAt300);
  ASSERT_GE(r.progress.size(), 3u);
  EXPECT_EQ(r.progress[0], "Ось X: возврат в начало координат") << "homing is shown first";
  EXPECT_EQ(r.progress[1], "Ось X: проверка пропуска шагов на 600 мм/с") << "each probe shows its speed";
  EXPECT_EQ(r.progress[8], "Ось X: проверка пропуска шагов на 417.19 мм/с") << "speeds show two decimals";
  EXPECT_EQ(r.progress[9], "Ось X: замер времени на 417.19 мм/с") << "each timing run shows its speed";
  EXPECT_EQ(r.progress.size(), 1 + r.probes.size() + r.timings.size()) << "every step is shown";
}

// Searches that never settle on their own end with a line that says why and no result.
struct BoundCase {
  const char* name;
  ProbeModel probe;
  TimingModel timing;
  size_t probes;
  size_t timings;
  int homes;
  const char* line;
};

class SpeedSearchBound : public testing::TestWithParam<BoundCase> {};

TEST_P(SpeedSearchBound, EndsTheAxisWithTheReason) {
  const BoundCase& c = GetParam();
  const Recorded r = Search(TSpeedAxis::X, 15, 600, c.probe, c.timing);
  EXPECT_FALSE(r.result.Found) << "a bounded search reports no maximum speed";
  EXPECT_EQ(r.result.Line, c.line) << "the line says why the axis ended";
  EXPECT_EQ(r.probes.size(), c.probes) << "the probe phase stops at its bound";
  EXPECT_EQ(r.timings.size(), c.timings) << "the timing phase stops at its bound";
  EXPECT_EQ(r.homes, c.homes) << "restarts stop at their bound";
  for (double v : r.probes) EXPECT_GE(v, kLowestSpeedMmS) << "no speed below the lowest one is probed";
  ExpectReportedToTheObserver(r, TSpeedAxis::X, c.probe, c.timing);
}

bool NeverPass(double) { return false; }
// Fast only at the probe's speed, which the timing phase never tests again.
uint32_t FastOnlyAt600(double v) { return v == 600 ? 1000 : 1100; }

INSTANTIATE_TEST_SUITE_P(
    Bounds, SpeedSearchBound,
    testing::Values(
        // Every probe loses steps: the phase halves down to the lowest speed and gives up.
        BoundCase{"ProbeNeverPasses", NeverPass, AlwaysTimesOut, 10, 0, 1,
                  "Ось X: шаги теряются даже на 1.17 мм/с, максимальная скорость не определена"},
        // Timings near the probe's speed stay over 3 %: the phase stops after its run count.
        BoundCase{"TimingNeverSettles", AlwaysPass, FastOnlyAt600, 1, kMaxTimingRunsPerPhase, 1,
                  "Ось X: время перемещения не установилось за 30 замеров, максимальная скорость не "
                  "определена (без пропуска шагов: 600 мм/с)"},
        // Every timing run times out: each restart lowers the start speed until the restart count.
        BoundCase{"RunsAlwaysTimeOut", AlwaysPass, AlwaysTimesOut, kMaxRestarts + 1, kMaxRestarts + 1,
                  kMaxRestarts + 1,
                  "Ось X: возврат к концевику не уложился в срок даже на 258.28 мм/с, максимальная "
                  "скорость не определена"}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(SpeedRunRecord, KeepsTheAxesOfARunAndStartsAnAxisAfreshWhenSearchedAgain) {
  TSpeedRunRecord record;
  int changes = 0;
  record.Changed = [&] { ++changes; };
  Recorded x;
  TSpeedSearchSteps steps;
  steps.Home = [] {};
  steps.ProbeLostSteps = PassUpTo420;
  steps.TimeMove = SaturatingAt300;
  steps.Observer = &record;
  double start = 600;
  double best = 0;
  FindMaxSpeed(TSpeedAxis::X, 15, start, best, steps);
  const int changesOfX = changes;
  EXPECT_EQ(changesOfX, 1 + 8 + 7 + 1) << "the chart hears of the start, every probe and timing run, and the end";
  start = 50;
  steps.ProbeLostSteps = AlwaysPass;
  steps.TimeMove = Inverse;
  FindMaxSpeed(TSpeedAxis::Z, 2, start, best, steps);

  ASSERT_EQ(record.Axes().size(), 2u) << "each axis of a run has its own record";
  EXPECT_EQ(record.Axes()[0].Axis, TSpeedAxis::X) << "axes are kept in the order they were searched";
  EXPECT_EQ(record.Axes()[1].Axis, TSpeedAxis::Z);
  EXPECT_EQ(record.Axes()[0].FoundMmS, 293.3349609375) << "the first axis keeps its result";

  start = 600;
  steps.ProbeLostSteps = NeverPass;
  FindMaxSpeed(TSpeedAxis::X, 15, start, best, steps);
  ASSERT_EQ(record.Axes().size(), 2u);
  EXPECT_EQ(record.Axes()[0].Probes.size(), 10u) << "an axis searched again shows only its new search";
  EXPECT_TRUE(record.Axes()[0].Timings.empty());
  EXPECT_FALSE(record.Axes()[0].FoundMmS.has_value());

  record.Clear();
  EXPECT_TRUE(record.Axes().empty()) << "a new run forgets the previous one";
  EXPECT_GT(changes, changesOfX);
}

}  // namespace
