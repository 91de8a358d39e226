// Speed test (module speed): the search of one axis. A probe phase brackets the highest speed that
// loses no steps; a timing phase then looks below it for the lowest speed whose return move is at most
// 3 % slower than the fastest one timed. The printer work is injected, so the search is plain C++.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/speed_params.h"

// What a search measures, reported as it goes (a live chart follows a run with it).
class TSpeedSearchObserver {
 public:
  virtual ~TSpeedSearchObserver() = default;
  virtual void SearchStarted(TSpeedAxis axis) = 0;
  // A lost-step probe at `speedMmS`: passed, or steps were lost.
  virtual void Probed(TSpeedAxis axis, double speedMmS, bool passed) = 0;
  // A timing run at `speedMmS`: the shortest return time, or kTimedOutMs.
  virtual void Timed(TSpeedAxis axis, double speedMmS, uint32_t timeMs) = 0;
  // The search ended: with the speed found, or without one.
  virtual void SearchEnded(TSpeedAxis axis, std::optional<double> foundMmS) = 0;
};

// The printer work of one search.
struct TSpeedSearchSteps {
  std::function<void()> Home;                             // "G28", awaited
  std::function<bool(double speedMmS)> ProbeLostSteps;    // true: no steps lost
  std::function<uint32_t(double speedMmS)> TimeMove;      // shortest return time, ms, or kTimedOutMs
  std::function<void(const std::string& text)> Progress;  // what is being tested now (UTF-8)
  TSpeedSearchObserver* Observer = nullptr;               // told every result, when set
};

struct TSpeedSearchResult {
  bool Found = false;
  std::string Line;  // the terminal line: the result, or why the axis ended without one (UTF-8)
};

// Timing results within this ratio of the best one count as fast enough.
inline constexpr double kTimeRatioLimit = 1.03;
// A timed-out timing run restarts the search from this share of the probe phase's speed.
inline constexpr double kRestartBackOff = 0.9;

// Bounds on a search. The probe phase halves its bracket with every probe and stops once a speed
// that passed lies closer than this below one that failed, so it ends after at most about
// log2(start speed) + 1 probes. Noisy timings can keep the timing phase going for ever.
inline constexpr double kSpeedResolutionMmS = 1;
inline constexpr int kMaxTimingRunsPerPhase = 30;
// Each restart lowers the start speed by 10 %; a return move that times out at every speed would
// restart for ever.
inline constexpr int kMaxRestarts = 8;

// Searches the maximum useful speed of `axis`. `startSpeedMmS` is the ceiling and is lowered on a
// restart; `bestSpeedMmS` receives the probe phase's speed and then the result.
TSpeedSearchResult FindMaxSpeed(TSpeedAxis axis, double toleranceMmS, double& startSpeedMmS,
                                double& bestSpeedMmS, const TSpeedSearchSteps& steps);

// The terminal line of a found speed: its whole part, cut toward zero.
std::string SpeedResultLine(TSpeedAxis axis, double speedMmS);
// "Ось X: проверка пропуска шагов на 450 мм/с" and "Ось X: замер времени на 300 мм/с".
std::string ProbeProgressText(TSpeedAxis axis, double speedMmS);
std::string TimingProgressText(TSpeedAxis axis, double speedMmS);
std::string HomingProgressText(TSpeedAxis axis);
