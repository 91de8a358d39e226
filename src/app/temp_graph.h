// The hot end's temperature graph on the page "Подача прутка": the measured temperature and, while
// the heater is on, its target over the last ten minutes, from every answer to a temperature query
// while the display is on. It stays when the display is switched off and starts afresh when the
// printer goes offline.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/temperature_trace.h"

class TTempGraph : public QWidget {
  Q_OBJECT

 public:
  explicit TTempGraph(QWidget* parent = nullptr);

  // Adds a reading taken now.
  void Add(const THotEndReading& reading);
  void Clear();
  const TTemperatureTrace& Trace() const { return trace_; }
  // The millisecond clock the readings are timed by (monotonic); tests and benchmarks set their own.
  void SetClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TTemperatureTrace trace_;
  std::function<int64_t()> nowMs_;
  int64_t startMs_ = 0;  // when the trace's first reading came
};

// A temperature answer read by the reply interpreter: while the display is on, its hot-end reading
// goes onto the main window's graph.
void RecordTemperatureAnswer(const std::string& line);
// The printer went offline: the main window's graph starts afresh.
void ClearTemperatureGraph();
