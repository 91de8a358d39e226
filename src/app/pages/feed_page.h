// The page "Подача прутка": heating the hot end, the temperature display with its periodic query
// and its graph, feeding filament, the steps-per-mm correction, the EEPROM store, and below them the
// heater tuning.
#pragma once

#include <QObject>
#include <optional>

#include "gcode/printer_report.h"

namespace Ui {
class TForm1;
}
class QTimer;
class TPidPanel;
class TTempGraph;

class TFeedPage : public QObject {
  Q_OBJECT

 public:
  explicit TFeedPage(Ui::TForm1& ui);

  // The temperature query clock (3000 ms, running from start).
  QTimer* Timer1;
  // The hot end's temperature graph.
  TTempGraph* TempGraph;
  TPidPanel* PidPanel;

  void ButtonOnHotEndClick();
  void ButtonOffHotEndClick();
  void CheckBoxConrolTempClick();
  void ButtonFeedFilametClick();
  void ButtonFeedFilametLengthRealClick();
  void ButtonSaveEEPROMClick();
  void Timer1Timer();

  // What the reply interpreter read: the query's answer on the label, every report on the graph
  // while the display is on.
  void ShowHotEndTemperature(double celsius);
  void RecordTemperature(const THotEndReading& hotEnd, const std::optional<THotEndReading>& bed);
  // The printer went offline: the heating colour goes and the graph starts afresh.
  void PrinterWentOffline();

 private:
  Ui::TForm1& ui_;
};
