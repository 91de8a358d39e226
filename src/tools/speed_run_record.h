// What a speed test run has measured so far, axis by axis, for its chart: the probes (passed or lost
// steps), the timing runs (time against speed) and the speed found. Filled by the searches as they
// go; plain C++.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tools/speed_search.h"

struct TSpeedProbeMark {
  double SpeedMmS = 0;
  bool Passed = false;
};

struct TSpeedTimingMark {
  double SpeedMmS = 0;
  uint32_t TimeMs = 0;  // kTimedOutMs when the return move ran out of time
};

struct TSpeedAxisRecord {
  TSpeedAxis Axis = TSpeedAxis::X;
  std::vector<TSpeedProbeMark> Probes;
  std::vector<TSpeedTimingMark> Timings;
  bool Ended = false;
  std::optional<double> FoundMmS;  // set when the search ended with a speed
};

class TSpeedRunRecord : public TSpeedSearchObserver {
 public:
  // Forgets the previous run.
  void Clear();
  // The axes searched, in the order they started; an axis searched again starts afresh.
  const std::vector<TSpeedAxisRecord>& Axes() const { return axes_; }
  // Called after every change (a chart repaints).
  std::function<void()> Changed;

  void SearchStarted(TSpeedAxis axis) override;
  void Probed(TSpeedAxis axis, double speedMmS, bool passed) override;
  void Timed(TSpeedAxis axis, double speedMmS, uint32_t timeMs) override;
  void SearchEnded(TSpeedAxis axis, std::optional<double> foundMmS) override;

 private:
  TSpeedAxisRecord& Record(TSpeedAxis axis);
  void Notify();

  std::vector<TSpeedAxisRecord> axes_;
};
