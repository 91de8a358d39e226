// The temperature graph on the page "Подача прутка": the hot end's measured temperature and, while
// the heater is on, its target over the last ten minutes, from every temperature report while the
// display is on; the bed's beside it once the bed heats or is tuned. It stays when the display is
// switched off and starts afresh when the printer goes offline.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "tools/temperature_trace.h"

class TTempGraph : public QWidget {
  Q_OBJECT

 public:
  explicit TTempGraph(QWidget* parent = nullptr);

  // Adds a reading taken now.
  void Add(THotEndReading reading, std::optional<THotEndReading> bed = std::nullopt);
  void Clear();
  // The bed's curve is drawn once the bed heats or is being tuned; a cold bed's flat line would
  // only crowd the hot end's. Clear() hides it again.
  void ShowBed() { showBed_ = true; update(); }
  bool BedShown() const { return showBed_; }
  // A heater tuning drives the heater itself and reports a target of 0 meanwhile: the tuning's target
  // is drawn for that heater instead while it runs (none: the reports' own targets again).
  void HoldTarget(bool bed, std::optional<double> targetC) {
    heldBed_ = bed;
    heldTargetC_ = targetC;
  }
  const TTemperatureTrace& Trace() const { return trace_; }
  // The millisecond clock the readings are timed by (monotonic); tests and benchmarks set their own.
  void SetClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TTemperatureTrace trace_;
  std::function<int64_t()> nowMs_;
  int64_t startMs_ = 0;  // when the trace's first reading came
  bool showBed_ = false;
  bool heldBed_ = false;
  std::optional<double> heldTargetC_;
};
