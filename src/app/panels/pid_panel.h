// The heater tuning group on the page "Подача прутка": heater, target and cycles, start and stop,
// the cycle count, the values in the printer beside the tuned ones, and the button that applies them.
// The page's temperature graph follows the heater being tuned.
#pragma once

#include <QGroupBox>
#include <optional>

#include "app/printer/pid_tuner.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TTempGraph;

class TPidPanel : public QGroupBox {
  Q_OBJECT

 public:
  // `graph` and `display` are the page's temperature graph and its display switch, which a tuning
  // turns on; `feedTemperature` is the page's hot-end temperature, the hot end's default target.
  TPidPanel(QWidget* page, TTempGraph* graph, QCheckBox* display, QLineEdit* feedTemperature);

  TPidTuner& Tuner() { return tuner_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void StartClick();
  void ApplyClick();
  void HeaterChanged();
  TPidHeater Heater() const;
  // Checks an entry like every other: a number within the limits, else the field is flagged.
  bool CheckRange(QLineEdit* edit, int lowest, int highest);
  void ShowValues(QLabel* const (&cells)[3], const std::optional<TPidValues>& values);
  void ShowRunning(bool running);

  TPidTuner tuner_;
  TTempGraph* graph_;
  QCheckBox* display_;
  QLineEdit* feedTemperature_;
  QRadioButton* hotEnd_;
  QRadioButton* bed_;
  QLineEdit* target_;
  QLineEdit* cycles_;
  QCheckBox* fan_;
  QPushButton* start_;
  QPushButton* stop_;
  QLabel* progress_;
  QLabel* printerCells_[3];
  QLabel* tunedCells_[3];
  QPushButton* apply_;
  bool targetEdited_ = false;  // the user typed a target: it is no longer the page's default
  std::optional<TPidValues> tuned_;
  TPidHeater tunedHeater_ = TPidHeater::HotEnd;
};
