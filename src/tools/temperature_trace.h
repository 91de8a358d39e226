// The hot end's temperature, and the heated bed's where it is reported, over the last minutes, for a
// live graph: samples older than the window are dropped as new ones come, so a session of any length
// keeps a bounded number. Plain C++.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "gcode/printer_report.h"

struct TTemperatureSample {
  double Minutes = 0;  // since the trace began
  THotEndReading Reading;
  std::optional<THotEndReading> Bed;  // none when the printer reports no heated bed
};

class TTemperatureTrace {
 public:
  // The span the graph shows.
  static constexpr double kWindowMinutes = 10;
  // A printer that answers far faster than once a second still keeps the trace this small.
  static constexpr std::size_t kMaxSamples = 2400;

  // Adds a reading taken `minutes` after the trace began; times must not go back.
  void Add(double minutes, const THotEndReading& reading, const std::optional<THotEndReading>& bed = std::nullopt);
  void Clear() { samples_.clear(); }

  const std::deque<TTemperatureSample>& Samples() const { return samples_; }
  // The span to draw, minutes: the first ten, then the last ten.
  double ViewStartMinutes() const;
  double ViewEndMinutes() const { return ViewStartMinutes() + kWindowMinutes; }

 private:
  std::deque<TTemperatureSample> samples_;
};
