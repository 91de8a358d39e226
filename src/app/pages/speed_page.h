// The page "Скорости": the area and start speeds of the speed test, the axes to search, the start
// button, the progress line and the chart of the run.
#pragma once

#include <QObject>

#include "app/printer/speed_test.h"

namespace Ui {
class TForm1;
}
class TSpeedChart;

class TSpeedPage : public QObject, private TSpeedTestView {
  Q_OBJECT

 public:
  explicit TSpeedPage(Ui::TForm1& ui);

  // The speed test's chart under the progress line.
  TSpeedChart* SpeedChart;

  void ButtonSpeedTestClick();

 private:
  TSpeedTestParams Entries() const override;
  bool AxisChecked(TSpeedAxis axis) const override;
  void ShowProgress(const std::string& text) override;
  TSpeedRunRecord& Chart() override;

  Ui::TForm1& ui_;
};
