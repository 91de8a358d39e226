// Speed test (module speed): the search of one axis.
#include "tools/speed_search.h"

#include <cmath>
#include <optional>

#include "gcode/gcode.h"

namespace {

// Bisects for the useful top speed of one axis and builds the Russian texts shown on the way. Each
// round homes, probes down from startSpeedMmS until a speed keeps its steps, and stores it in
// bestSpeedMmS, the upper end of the timing bracket. A timed-out timing run lowers startSpeedMmS
// and begins another round; otherwise the settled speed replaces bestSpeedMmS. The callbacks in
// steps do the measuring.
std::string AxisPrefix(TSpeedAxis axis) { return "Ось " + AxisLetter(axis) + ": "; }

std::string SpeedText(double speedMmS) { return FormatGCodeNumber(speedMmS) + " мм/с"; }

// lastTime / bestTime in floating point. A run that finishes within the tick's resolution measures
// 0 ms; two such runs are equally fast, and anything slower is infinitely slower.
double TimeRatio(uint32_t lastTimeMs, uint32_t bestTimeMs) {
  // 0/0 would be NaN, which fails both the loop's > test and the <= test in its body.
  if (bestTimeMs == 0) return lastTimeMs == 0 ? 1.0 : INFINITY;
  return static_cast<double>(lastTimeMs) / static_cast<double>(bestTimeMs);
}

void Report(const TSpeedSearchSteps& steps, const std::string& text) {
  // Progress may be left empty; Home, ProbeLostSteps and TimeMove are called unchecked, so they
  // must be set.
  if (steps.Progress) steps.Progress(text);
}

TSpeedSearchResult Ended(TSpeedAxis axis, const std::string& why, const TSpeedSearchSteps& steps) {
  // Failed searches end here, so the observer gets its closing call; bestSpeedMmS may still hold a
  // probe speed.
  if (steps.Observer) steps.Observer->SearchEnded(axis, std::nullopt);
  return {false, AxisPrefix(axis) + why};
}

}  // namespace

std::string SpeedResultLine(TSpeedAxis axis, double speedMmS) {
  return "Определена максимальная скорость " + AxisLetter(axis) + ": " +
         std::to_string(static_cast<long long>(std::trunc(speedMmS))) + " (мм/с)";
}

std::string ProbeProgressText(TSpeedAxis axis, double speedMmS) {
  return AxisPrefix(axis) + "проверка пропуска шагов на " + SpeedText(speedMmS);
}

std::string TimingProgressText(TSpeedAxis axis, double speedMmS) {
  return AxisPrefix(axis) + "замер времени на " + SpeedText(speedMmS);
}

std::string HomingProgressText(TSpeedAxis axis) { return AxisPrefix(axis) + "возврат в начало координат"; }

TSpeedSearchResult FindMaxSpeed(TSpeedAxis axis, double toleranceMmS, double& startSpeedMmS,
                                double& bestSpeedMmS, const TSpeedSearchSteps& steps) {
  const double T = toleranceMmS;
  const auto probe = [&](double speedMmS) {
    Report(steps, ProbeProgressText(axis, speedMmS));
    const bool passed = steps.ProbeLostSteps(speedMmS);
    if (steps.Observer) steps.Observer->Probed(axis, speedMmS, passed);
    return passed;
  };
  const auto timeMove = [&](double speedMmS) {
    Report(steps, TimingProgressText(axis, speedMmS));
    const uint32_t timeMs = steps.TimeMove(speedMmS);
    if (steps.Observer) steps.Observer->Timed(axis, speedMmS, timeMs);
    return timeMs;
  };
  if (steps.Observer) steps.Observer->SearchStarted(axis);

  for (int restarts = 0;; ++restarts) {
    // Probe phase: halve the bracket between the last passing and the last failing speed.
    Report(steps, HomingProgressText(axis));
    steps.Home();
    double testSpeed = startSpeedMmS;
    double passSpeed = 0;
    double failSpeed = testSpeed;
    bool passed = probe(testSpeed);
    // The bracket starts with zero width, so a first pass accepts the ceiling at once. With T =
    // 10, a failure at 400 leads to 200; a pass there leads to 300, and a failure there to 250.
    while (std::fabs(testSpeed - failSpeed) > T || !passed) {
      if (passed) {
        passSpeed = testSpeed;
        testSpeed = testSpeed + std::fabs(testSpeed - failSpeed) / 2;
      } else {
        failSpeed = testSpeed;
        // A passing speed this close below a failing one is the answer: halving further toward it
        // would never reach it, since it is not probed again.
        if (passSpeed > 0 && failSpeed - passSpeed < kSpeedResolutionMmS) {
          testSpeed = passSpeed;
          break;
        }
        testSpeed = passSpeed + std::fabs(testSpeed - passSpeed) / 2;
      }
      if (testSpeed < kLowestSpeedMmS) {
        // The text names failSpeed because testSpeed has not been probed yet.
        return Ended(axis, "шаги теряются даже на " + SpeedText(failSpeed) +
                               ", максимальная скорость не определена", steps);
      }
      passed = probe(testSpeed);
    }
    bestSpeedMmS = testSpeed;

    // Timing phase: below the reliable speed, find the lowest one that is still fast enough.
    uint32_t lastTime = timeMove(testSpeed);
    uint32_t bestTime = lastTime;
    double fastSpeed = testSpeed;
    double slowSpeed = 0;
    std::optional<double> timedOutSpeed;
    for (int runs = 1; TimeRatio(lastTime, bestTime) > kTimeRatioLimit || std::fabs(fastSpeed - slowSpeed) > T;
         ++runs) {
      // This comes before the comparisons because kTimedOutMs marks a timeout and is no measured
      // time.
      if (lastTime >= kTimedOutMs) {
        timedOutSpeed = testSpeed;
        break;
      }
      // A new best time tightens the limit, so the upper end reopens at the probed speed.
      // slowSpeed stays valid: its ratio to a smaller best only grows.
      if (lastTime < bestTime) {
        bestTime = lastTime;
        testSpeed = bestSpeedMmS;
      }
      if (TimeRatio(lastTime, bestTime) <= kTimeRatioLimit) {
        fastSpeed = testSpeed;
        testSpeed = testSpeed - (testSpeed - slowSpeed) / 2;
      } else {
        // Too slow although the bracket is already narrow: without reopening the top, halving
        // would stay stuck just under fastSpeed.
        if (std::fabs(fastSpeed - slowSpeed) <= T) fastSpeed = bestSpeedMmS;
        slowSpeed = testSpeed;
        testSpeed = testSpeed + (fastSpeed - testSpeed) / 2;
      }
      // runs counts the timings made, so a run that settles on the last permitted one still
      // succeeds.
      if (runs >= kMaxTimingRunsPerPhase) {
        return Ended(axis, "время перемещения не установилось за " + std::to_string(kMaxTimingRunsPerPhase) +
                               " замеров, максимальная скорость не определена (без пропуска шагов: " +
                               SpeedText(bestSpeedMmS) + ")", steps);
      }
      lastTime = timeMove(testSpeed);
    }

    if (!timedOutSpeed) {
      // Within the tolerance the probed speed wins: with T = 10, 293.75 under 300 gives 300.
      if (std::fabs(bestSpeedMmS - testSpeed) <= T) testSpeed = bestSpeedMmS;
      bestSpeedMmS = testSpeed;
      if (steps.Observer) steps.Observer->SearchEnded(axis, bestSpeedMmS);
      return {true, SpeedResultLine(axis, bestSpeedMmS)};
    }
    startSpeedMmS = kRestartBackOff * bestSpeedMmS;
    // restarts counts from 0, so the limit of 8 permits nine rounds.
    if (restarts >= kMaxRestarts) {
      return Ended(axis, "возврат к концевику не уложился в срок даже на " + SpeedText(*timedOutSpeed) +
                             ", максимальная скорость не определена", steps);
    }
  }
}
