/*
 * Turns the search's callbacks into one record per axis, each callback finishing its change before
 * it signals the listener.
 */
#include "tools/speed_run_record.h"

#include <algorithm>

void TSpeedRunRecord::Clear() {
  axes_.clear();
  Notify();
}

// The reference lasts only until another axis is appended, since growth may reallocate the vector.
TSpeedAxisRecord& TSpeedRunRecord::Record(TSpeedAxis axis) {
  const auto found = std::find_if(axes_.begin(), axes_.end(), [axis](const TSpeedAxisRecord& record) {
    return record.Axis == axis;
  });
  if (found != axes_.end()) return *found;
  axes_.push_back(TSpeedAxisRecord{axis, {}, {}, false, std::nullopt});
  return axes_.back();
}

void TSpeedRunRecord::SearchStarted(TSpeedAxis axis) {
  // Overwrites in place, so an axis searched again keeps its old position.
  Record(axis) = TSpeedAxisRecord{axis, {}, {}, false, std::nullopt};
  Notify();
}

void TSpeedRunRecord::Probed(TSpeedAxis axis, double speedMmS, bool passed) {
  Record(axis).Probes.push_back({speedMmS, passed});
  Notify();
}

void TSpeedRunRecord::Timed(TSpeedAxis axis, double speedMmS, uint32_t timeMs) {
  Record(axis).Timings.push_back({speedMmS, timeMs});
  Notify();
}

void TSpeedRunRecord::SearchEnded(TSpeedAxis axis, std::optional<double> foundMmS) {
  TSpeedAxisRecord& record = Record(axis);
  // Set even without a speed, which tells a failed search from a running one.
  record.Ended = true;
  record.FoundMmS = foundMmS;
  Notify();
}

void TSpeedRunRecord::Notify() {
  // Calling an empty std::function would throw.
  if (Changed) Changed();
}
