#include "tools/temperature_trace.h"

#include <algorithm>

void TTemperatureTrace::Add(double minutes, const THotEndReading& reading, const std::optional<THotEndReading>& bed) {
  samples_.push_back({minutes, reading, bed});
  // One sample just outside the window is kept so the line still enters at its left edge.
  while (samples_.size() > 2 && samples_[1].Minutes < minutes - kWindowMinutes) samples_.pop_front();
  while (samples_.size() > kMaxSamples) samples_.pop_front();
}

double TTemperatureTrace::ViewStartMinutes() const {
  if (samples_.empty()) return 0;
  return std::max(0.0, samples_.back().Minutes - kWindowMinutes);
}
