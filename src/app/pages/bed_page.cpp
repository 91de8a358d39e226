#include "app/pages/bed_page.h"

#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <cstdint>
#include <string>

#include "app/panels/bed_mesh_panel.h"
#include "gcode/gcode.h"
#include "link/connect.h"
#include "ui/notice.h"
#include "ui/on_click.h"
#include "ui_form1.h"

namespace {

const QString kBedPageCaption = "Калибровка стола";
const uint32_t kPositionReplyTimeOutMs = 1000;
// The bed map fills the page below the jogging controls.
const QRect kBedMeshGeometry{8, 136, 697, 512};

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

TBedPage::TBedPage(Ui::TForm1& ui)
    : QObject(ui.TabPage3), BedMeshPanel(new TBedMeshPanel(ui.TabPage3)), ui_(ui) {
  BedMeshPanel->setGeometry(kBedMeshGeometry);
  OnClick(ui_.ButtonHome, this, &TBedPage::ButtonHomeClick);
  OnClick(ui_.ButtonBedItNull, this, &TBedPage::ButtonBedItNullClick);
  OnClick(ui_.ButtonSaveEEPROM2, this, &TBedPage::ButtonSaveEEPROMClick);
  OnClick(ui_.ButtonDriveOff, this, &TBedPage::ButtonDriveOffClick);
  for (QRadioButton* step : {ui_.RadioButton005, ui_.RadioButton010, ui_.RadioButton100}) {
    connect(step, &QRadioButton::toggled, this, [this](bool selected) {
      if (selected) PanelMotionZOnOffClick();
    });
  }
  connect(ui_.TabbedNotebook1, &QTabWidget::currentChanged, this, &TBedPage::NotebookPageChanged);
  ui_.PanelMotionZOnOff->installEventFilter(this);
  ui_.ListBoxMotionZ->installEventFilter(this);
}

bool TBedPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_.PanelMotionZOnOff && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        ui_.PanelMotionZOnOff->rect().contains(mouse->position().toPoint())) {
      PanelMotionZOnOffClick();
    }
    return false;
  }
  if (watched == ui_.ListBoxMotionZ) {
    if (event->type() == QEvent::FocusIn) ListBoxMotionZEnter();
    if (event->type() == QEvent::FocusOut) ListBoxMotionZExit();
    if (event->type() == QEvent::KeyPress) ListBoxMotionZKeyDown(static_cast<QKeyEvent*>(event)->key());
  }
  return QObject::eventFilter(watched, event);
}

void TBedPage::NotebookPageChanged(int index) {
  if (ui_.TabbedNotebook1->widget(index) != ui_.TabPage3) RestoreSoftwareEndstops();
}

void TBedPage::ButtonHomeClick() {
  SendGCodeOrWarn("G28");
}

void TBedPage::ButtonDriveOffClick() {
  SendGCodeOrWarn("M84");
}

void TBedPage::ButtonSaveEEPROMClick() {
  SendGCodeOrWarn("M500");
}

// Jogging is on exactly while the hidden list box holds the focus; the panel's bevel shows it.
void TBedPage::PanelMotionZOnOffClick() {
  if (ui_.PanelMotionZOnOff->frameShadow() == QFrame::Raised) {
    ui_.ListBoxMotionZ->setEnabled(true);
    ui_.ListBoxMotionZ->setFocus();
  } else {
    ui_.PanelMotionZOnOff->setFocus();
    ui_.ListBoxMotionZ->setEnabled(false);
  }
}

// Once homed, the firmware refuses to move Z below 0, where the probe triggered; the nozzle may
// have to go lower to touch the bed. So its software endstops are off exactly while jogging is on.
void TBedPage::ListBoxMotionZEnter() {
  ui_.PanelMotionZOnOff->setFrameShadow(QFrame::Sunken);
  if (PrinterOnline && !softwareEndstopsOff_) {
    SendGCode("M211 S0");
    softwareEndstopsOff_ = true;
  }
}

void TBedPage::ListBoxMotionZExit() {
  ui_.PanelMotionZOnOff->setFrameShadow(QFrame::Raised);
  RestoreSoftwareEndstops();
}

void TBedPage::RestoreSoftwareEndstops() {
  if (!softwareEndstopsOff_) return;
  softwareEndstopsOff_ = false;
  if (PrinterOnline) SendGCode("M211 S1");
}

void TBedPage::ListBoxMotionZKeyDown(int qtKey) {
  if (qtKey != Qt::Key_Up && qtKey != Qt::Key_Down) return;
  if (ui_.TabbedNotebook1->tabText(ui_.TabbedNotebook1->currentIndex()) != kBedPageCaption) return;
  const QRadioButton* selected = nullptr;
  for (const QRadioButton* step : {ui_.RadioButton005, ui_.RadioButton010, ui_.RadioButton100}) {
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

void TBedPage::ButtonBedItNullClick() {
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
  if (ui_.ListBoxMotionZ->hasFocus()) ui_.PanelMotionZOnOff->setFocus();
  RestoreSoftwareEndstops();
  SendGCodeOrWarn("G28");
}
