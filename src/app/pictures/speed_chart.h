// The speed test's chart on the page "Скорости", one panel per searched axis: the timing runs (time
// against speed), the lost-step probes (passed or lost steps) and the speed found. It follows the
// searches as they report and keeps the run until the next one starts.
#pragma once

#include <QWidget>

#include "tools/speed_run_record.h"

class TSpeedChart : public QWidget {
  Q_OBJECT

 public:
  explicit TSpeedChart(QWidget* parent = nullptr);

  // What the run has measured; the searches report into it.
  TSpeedRunRecord& Record() { return record_; }
  const TSpeedRunRecord& Record() const { return record_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawAxis(QPainter& painter, const QRectF& area, const TSpeedAxisRecord& axis) const;

  TSpeedRunRecord record_;
};
