#include "app/pages/feed_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/panels/pid_panel.h"
#include "app/pictures/temp_graph.h"
#include "app/printer/speed_test.h"
#include "gcode/gcode.h"
#include "link/connect.h"
#include "link/quiet_answers.h"
#include "ui/checks.h"
#include "ui/fit_width.h"
#include "ui/notice.h"
#include "ui/on_click.h"
#include "ui_form1.h"

namespace {

constexpr int kTemperatureQueryIntervalMs = 3000;
// The graph fills the page below its three rows of controls; the heater tuning group lies under it.
const QRect kTempGraphGeometry{8, 104, 697, 355};
const QRect kPidPanelGeometry{8, 465, 697, 184};

// The hot-end field's colour is the heating indicator.
const QColor kHeatingColour{255, 0, 0};
const QColor kIdleColour{255, 255, 255};

const char* const kTemperatureQuery = "M105";

void PaintField(QLineEdit* edit, const QColor& colour) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, colour);
  edit->setPalette(palette);
}

// Entry texts are plain digits once CheckIntEdit has rewritten them.
std::string FieldText(const QLineEdit* edit) {
  return edit->text().toStdString();
}

// The query keeps off the command channel while a reply is awaited: its "ok" would end that wait and
// its M105 would take over the awaited command. A running speed test awaits one command after another,
// so it counts as awaiting for the whole run (the slot is empty between an "ok" and its next command).
// A command whose "ok" was lost awaits nobody and does not stop the display.
bool CommandAwaited() {
  return SpeedTestRunning || CommandWaitDepth > 0;
}

// While a query is unanswered and the firmware keeps talking, it is busy with a long command (homing,
// heating, tuning) and the query waits in its small input buffer: one more would only pile up behind
// it. A firmware silent for a whole interval lost the answer; the display goes on.
bool QueryStillQueued(int intervalMs) {
  if (!QuietAnswers.QueryQueued()) return false;
  if (MsSinceLastReply() < static_cast<uint32_t>(intervalMs)) return true;
  QuietAnswers.ForgetQueries();
  return false;
}

// Set while the correction waits for the printer's settings report: a second click inside that
// wait would correct the steps twice.
bool StepsCorrectionInProgress = false;

}  // namespace

TFeedPage::TFeedPage(Ui::TForm1& ui)
    : QObject(ui.TabPage2),
      Timer1(new QTimer(this)),
      TempGraph(new TTempGraph(ui.TabPage2)),
      PidPanel(nullptr),
      ui_(ui) {
  TempGraph->setObjectName(QStringLiteral("TempGraph"));
  TempGraph->setGeometry(kTempGraphGeometry);
  PidPanel = new TPidPanel(ui.TabPage2, TempGraph, ui.CheckBoxConrolTemp, ui.TDBEditTempHotEnd);
  PidPanel->setGeometry(kPidPanelGeometry);

  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTemperatureQueryIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TFeedPage::Timer1Timer);

  OnClick(ui_.ButtonOnHotEnd, this, &TFeedPage::ButtonOnHotEndClick);
  OnClick(ui_.ButtonOffHotEnd, this, &TFeedPage::ButtonOffHotEndClick);
  OnClick(ui_.ButtonFeedFilamet, this, &TFeedPage::ButtonFeedFilametClick);
  OnClick(ui_.ButtonFeedFilametLengthReal, this, &TFeedPage::ButtonFeedFilametLengthRealClick);
  OnClick(ui_.ButtonSaveEEPROM, this, &TFeedPage::ButtonSaveEEPROMClick);
  // The check box's handler also runs when a program changes it.
  connect(ui_.CheckBoxConrolTemp, &QCheckBox::toggled, this, &TFeedPage::CheckBoxConrolTempClick);
  Timer1->start();
}

void TFeedPage::ButtonOnHotEndClick() {
  if (!CheckIntEdit(ui_.TDBEditTempHotEnd)) return;
  if (!SendGCodeOrWarn("M104 S" + FieldText(ui_.TDBEditTempHotEnd))) return;
  PaintField(ui_.TDBEditTempHotEnd, kHeatingColour);
  ui_.CheckBoxConrolTemp->setChecked(true);
}

void TFeedPage::ButtonOffHotEndClick() {
  SendGCodeOrWarn("M104 S0");
  PaintField(ui_.TDBEditTempHotEnd, kIdleColour);
  ui_.CheckBoxConrolTemp->setChecked(false);
}

void TFeedPage::CheckBoxConrolTempClick() {
  if (ui_.CheckBoxConrolTemp->isChecked() && !PrinterOnline) {
    ui_.CheckBoxConrolTemp->setChecked(false);  // runs this handler again, which hides the label
    ShowNotice("Подключитесь к принтеру.", true, kLightRed);
    return;
  }
  ui_.LabelTempHotEnd->setText("-");
  ui_.LabelTempHotEnd->setVisible(ui_.CheckBoxConrolTemp->isChecked());
}

void TFeedPage::ButtonFeedFilametClick() {
  if (!CheckIntEdit(ui_.EditFeedFilametLength) || !CheckIntEdit(ui_.EditFeedFilametSpeed)) return;
  SendGCodeOrWarn("G91");
  SendGCodeOrWarn("G1 E" + FieldText(ui_.EditFeedFilametLength) + " F" + FieldText(ui_.EditFeedFilametSpeed));
}

void TFeedPage::ButtonFeedFilametLengthRealClick() {
  if (!CheckIntEdit(ui_.EditFeedFilametLengthReal)) return;
  if (StepsCorrectionInProgress) return;
  if (!StepsPerUnit.HasE) {
    StepsCorrectionInProgress = true;
    const auto done = qScopeGuard([] { StepsCorrectionInProgress = false; });
    RequestSettingsReport();
  }
  if (!StepsPerUnit.HasE) {
    ShowNotice("Ошибка получения параметра M92. Подключитесь к принтеру.", true, kLightRed);
    return;
  }
  const long double commandedMm = EditFloatValue(ui_.EditFeedFilametLength);
  const long double realMm = EditIntValue(ui_.EditFeedFilametLengthReal);
  if (realMm == 0) throw std::domain_error("Деление на ноль.");
  const long double stepsPerMm = commandedMm * StepsPerUnit.E / realMm;
  // A commanded length hundreds of digits long must not go out as a saturated number.
  if (!(std::fabs(stepsPerMm) <= std::numeric_limits<double>::max())) {
    throw std::range_error("Слишком большое значение.");
  }
  StepsPerUnit.E = static_cast<double>(stepsPerMm);
  SendGCodeOrWarn("M92 E" + FormatGCodeNumber(StepsPerUnit.E));
}

void TFeedPage::ButtonSaveEEPROMClick() {
  SendGCodeOrWarn("M500");
}

void TFeedPage::Timer1Timer() {
  if (!ui_.CheckBoxConrolTemp->isChecked() || CommandAwaited() || QueryStillQueued(Timer1->interval()))
    return;
  try {
    SendGCodeQuiet(kTemperatureQuery);
  } catch (const AbortException&) {
    // The printer went offline under a ticked display: unticking ends the queries, so this is
    // reported once and not on every tick.
    ui_.CheckBoxConrolTemp->setChecked(false);
    ShowNotice("Подключитесь к принтеру.", true, kLightRed);
  }
}

void TFeedPage::ShowHotEndTemperature(double celsius) {
  // Whole degrees, half a degree rounding up: 209.5 shows as 210, 209.4 as 209.
  // Adding 0.0 turns a negative zero into 0, so -0.2 shows as "0", not "-0".
  const double shown = std::trunc(celsius + 0.5) + 0.0;
  ui_.LabelTempHotEnd->setText(QString::number(shown, 'f', 0));
  GrowToFit(ui_.LabelTempHotEnd);
}

void TFeedPage::RecordTemperature(const THotEndReading& hotEnd, const std::optional<THotEndReading>& bed) {
  if (ui_.CheckBoxConrolTemp->isChecked()) TempGraph->Add(hotEnd, bed);
}

void TFeedPage::PrinterWentOffline() {
  PaintField(ui_.TDBEditTempHotEnd, kIdleColour);
  TempGraph->Clear();
}
