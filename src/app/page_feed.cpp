// Filament feed page: heating, temperature display, feed, steps-per-mm correction, EEPROM store.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/form1.h"
#include "app/speed_test.h"
#include "gcode/gcode.h"
#include "link/connect.h"
#include "link/quiet_answers.h"
#include "ui/checks.h"
#include "ui/notice.h"
#include "ui_form1.h"

namespace {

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
std::string FieldText(const QLineEdit* edit) { return edit->text().toStdString(); }

// The query keeps off the command channel while a reply is awaited: its "ok" would end that wait and
// its M105 would take over the awaited command. A running speed test awaits one command after another,
// so it counts as awaiting for the whole run (the slot is empty between an "ok" and its next command).
// A command whose "ok" was lost awaits nobody and does not stop the display.
bool CommandAwaited() { return SpeedTestRunning || CommandWaitDepth > 0; }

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

void TForm1::ButtonOnHotEndClick() {
  if (!CheckIntEdit(ui->TDBEditTempHotEnd)) return;
  if (!SendGCodeOrWarn("M104 S" + FieldText(ui->TDBEditTempHotEnd))) return;
  PaintField(ui->TDBEditTempHotEnd, kHeatingColour);
  ui->CheckBoxConrolTemp->setChecked(true);
}

void TForm1::ButtonOffHotEndClick() {
  SendGCodeOrWarn("M104 S0");
  PaintField(ui->TDBEditTempHotEnd, kIdleColour);
  ui->CheckBoxConrolTemp->setChecked(false);
}

void TForm1::CheckBoxConrolTempClick() {
  if (ui->CheckBoxConrolTemp->isChecked() && !PrinterOnline) {
    ui->CheckBoxConrolTemp->setChecked(false);  // runs this handler again, which hides the label
    ShowNotice("Подключитесь к принтеру.", true, kLightRed);
    return;
  }
  ui->LabelTempHotEnd->setText("-");
  ui->LabelTempHotEnd->setVisible(ui->CheckBoxConrolTemp->isChecked());
}

void TForm1::ButtonFeedFilametClick() {
  if (!CheckIntEdit(ui->EditFeedFilametLength) || !CheckIntEdit(ui->EditFeedFilametSpeed)) return;
  SendGCodeOrWarn("G91");
  SendGCodeOrWarn("G1 E" + FieldText(ui->EditFeedFilametLength) + " F" +
                  FieldText(ui->EditFeedFilametSpeed));
}

void TForm1::ButtonFeedFilametLengthRealClick() {
  if (!CheckIntEdit(ui->EditFeedFilametLengthReal)) return;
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
  const long double commandedMm = EditFloatValue(ui->EditFeedFilametLength);
  const long double realMm = EditIntValue(ui->EditFeedFilametLengthReal);
  if (realMm == 0) throw std::domain_error("Деление на ноль.");
  const long double stepsPerMm = commandedMm * StepsPerUnit.E / realMm;
  // A commanded length hundreds of digits long must not go out as a saturated number.
  if (!(std::fabs(stepsPerMm) <= std::numeric_limits<double>::max())) {
    throw std::range_error("Слишком большое значение.");
  }
  StepsPerUnit.E = static_cast<double>(stepsPerMm);
  SendGCodeOrWarn("M92 E" + FormatGCodeNumber(StepsPerUnit.E));
}

void TForm1::ButtonSaveEEPROMClick() { SendGCodeOrWarn("M500"); }

void TForm1::Timer1Timer() {
  if (!ui->CheckBoxConrolTemp->isChecked() || CommandAwaited() || QueryStillQueued(Timer1->interval())) return;
  try {
    SendGCodeQuiet(kTemperatureQuery);
  } catch (const AbortException&) {
    // The printer went offline under a ticked display: unticking ends the queries, so this is
    // reported once and not on every tick.
    ui->CheckBoxConrolTemp->setChecked(false);
    ShowNotice("Подключитесь к принтеру.", true, kLightRed);
  }
}
