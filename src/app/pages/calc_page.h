// The page "Расчёт пластика": filament mass, density or length from the other two and the diameter.
// A zero divisor raises its error from the formula, so nothing is written and the field keeps its text.
#pragma once

#include <QObject>

namespace Ui {
class TForm1;
}

class TCalcPage : public QObject {
  Q_OBJECT

 public:
  explicit TCalcPage(Ui::TForm1& ui);

  void ButtonFilamentLengthCalculateClick();
  void ButtonFilamentDensityCalculateClick();
  void ButtonFilamentMassCalculateClick();

 private:
  Ui::TForm1& ui_;
};
