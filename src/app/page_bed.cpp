// Bed zero page: homing, arrow-key jogging of Z, the new probe offset.
#include <QFrame>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <cstdint>
#include <string>

#include "app/form1.h"
#include "gcode/gcode.h"
#include "link/connect.h"
#include "ui/notice.h"
#include "ui_form1.h"

namespace {

const QString kBedPageCaption = "Калибровка стола";
const uint32_t kPositionReplyTimeOutMs = 1000;

// Set while "Это ноль" waits for the position: a second click inside that wait would add the same
// Z to the offset twice.
bool BedZeroInProgress = false;

// Asks the printer where it is; true when its answer to this very request holds a Z (an earlier
// answer is not where the nozzle is now).
bool RequestCurrentZ() {
  CurrentPosition.HasZ = false;
  BedZeroInProgress = true;
  const auto done = qScopeGuard([] { BedZeroInProgress = false; });
  return SendGCodeWaitInTurn("M114", kPositionReplyTimeOutMs) && CurrentPosition.HasZ;
}

}  // namespace

void TForm1::ButtonHomeClick() { SendGCodeOrWarn("G28"); }

void TForm1::ButtonDriveOffClick() { SendGCodeOrWarn("M84"); }

// Jogging is on exactly while the hidden list box holds the focus; the panel's bevel shows it.
void TForm1::PanelMotionZOnOffClick() {
  if (ui->PanelMotionZOnOff->frameShadow() == QFrame::Raised) {
    ui->ListBoxMotionZ->setEnabled(true);
    ui->ListBoxMotionZ->setFocus();
  } else {
    ui->PanelMotionZOnOff->setFocus();
    ui->ListBoxMotionZ->setEnabled(false);
  }
}

// Once homed, the firmware refuses to move Z below 0, where the probe triggered; the nozzle may
// have to go lower to touch the bed. So its software endstops are off exactly while jogging is on.
void TForm1::ListBoxMotionZEnter() {
  ui->PanelMotionZOnOff->setFrameShadow(QFrame::Sunken);
  if (PrinterOnline && !softwareEndstopsOff_) {
    SendGCode("M211 S0");
    softwareEndstopsOff_ = true;
  }
}

void TForm1::ListBoxMotionZExit() {
  ui->PanelMotionZOnOff->setFrameShadow(QFrame::Raised);
  RestoreSoftwareEndstops();
}

void TForm1::RestoreSoftwareEndstops() {
  if (!softwareEndstopsOff_) return;
  softwareEndstopsOff_ = false;
  if (PrinterOnline) SendGCode("M211 S1");
}

void TForm1::ListBoxMotionZKeyDown(int qtKey) {
  if (qtKey != Qt::Key_Up && qtKey != Qt::Key_Down) return;
  if (ui->TabbedNotebook1->tabText(ui->TabbedNotebook1->currentIndex()) != kBedPageCaption) return;
  const QRadioButton* selected = nullptr;
  for (const QRadioButton* step : {ui->RadioButton005, ui->RadioButton010, ui->RadioButton100}) {
    if (step->isChecked()) {
      selected = step;
      break;
    }
  }
  if (selected == nullptr) return;
  // Up brings the bed up to the nozzle, which is a smaller Z.
  std::string stepMm = selected->text().toStdString();
  if (qtKey == Qt::Key_Up) stepMm.insert(0, 1, '-');
  // The step is relative: it never goes out unless the switch to relative positioning did.
  if (SendGCodeOrWarn("G91")) SendGCodeOrWarn("G1 Z" + stepMm);
}

void TForm1::ButtonBedItNullClick() {
  if (BedZeroInProgress) return;
  if (!ProbeOffset.HasZ) {
    BedZeroInProgress = true;
    const auto done = qScopeGuard([] { BedZeroInProgress = false; });
    RequestSettingsReport();
  }
  if (!ProbeOffset.HasZ) {
    ShowNotice("Ошибка получения параметра M851. Подключитесь к принтеру.", true, kLightRed);
    return;
  }
  if (!RequestCurrentZ()) {
    ShowNotice("Ошибка получения текущих координат, попробуйте ещё раз.", true, kLightRed);
    return;
  }
  ProbeOffset.Z += CurrentPosition.Z;
  SendGCodeOrWarn("M851 Z" + FormatGCodeNumber(ProbeOffset.Z));
  // Homing ends jogging; the endstops are on again before the axes move.
  if (ui->ListBoxMotionZ->hasFocus()) ui->PanelMotionZOnOff->setFocus();
  RestoreSoftwareEndstops();
  SendGCodeOrWarn("G28");
}
