// The page "Калибровка стола": homing, arrow-key jogging of Z, the new probe offset, the EEPROM store,
// and below them the bed map.
#pragma once

#include <QObject>

namespace Ui {
class TForm1;
}
class TBedMeshPanel;

class TBedPage : public QObject {
  Q_OBJECT

 public:
  explicit TBedPage(Ui::TForm1& ui);

  TBedMeshPanel* BedMeshPanel;

  void ButtonHomeClick();
  void PanelMotionZOnOffClick();
  void ListBoxMotionZEnter();
  void ListBoxMotionZExit();
  void ListBoxMotionZKeyDown(int qtKey);
  void ButtonBedItNullClick();
  void ButtonSaveEEPROMClick();
  void ButtonDriveOffClick();

  // Jogging switched the printer's software endstops off: back on as jogging, the page or the
  // connection ends.
  void RestoreSoftwareEndstops();
  // The printer was halted: the firmware restarts with its endstops on.
  void ForgetSoftwareEndstops() { softwareEndstopsOff_ = false; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void NotebookPageChanged(int index);

  Ui::TForm1& ui_;
  bool softwareEndstopsOff_ = false;  // "M211 S0" went out for jogging
};
