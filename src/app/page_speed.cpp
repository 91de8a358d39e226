// Speed test page: the start button.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/form1.h"
#include "app/speed_test.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "tools/speed_params.h"
#include "tools/speed_probe.h"
#include "ui/checks.h"
#include "ui/notice.h"
#include "ui_form1.h"

namespace {

// The start button and the terminal log are off while a run lasts and back on however it ends; other
// senders keep off the channel meanwhile.
class TSpeedRunLock {
 public:
  TSpeedRunLock(QPushButton* button, QLabel* progress) : button_(button), progress_(progress) {
    button_->setEnabled(false);
    TerminalLogEnabled = false;
    SpeedTestRunning = true;
  }
  ~TSpeedRunLock() {
    SpeedTestRunning = false;
    TerminalLogEnabled = true;
    button_->setEnabled(true);
    progress_->clear();
  }
  TSpeedRunLock(const TSpeedRunLock&) = delete;
  TSpeedRunLock& operator=(const TSpeedRunLock&) = delete;

 private:
  QPushButton* button_;
  QLabel* progress_;
};

}  // namespace

void TForm1::ButtonSpeedTestClick() {
  for (QLineEdit* edit : {ui->TDBEditBedX, ui->TDBEditBedY, ui->TDBEditBedZ, ui->TDBEditStartSpeedX,
                          ui->TDBEditStartSpeedY, ui->TDBEditStartSpeedZ}) {
    if (!CheckIntEdit(edit)) return;
  }
  // All three go to the printer's feed-rate limits, checked or not; below 1 mm/s a limit stops the
  // axis and a search could never end.
  for (QLineEdit* edit : {ui->TDBEditStartSpeedX, ui->TDBEditStartSpeedY, ui->TDBEditStartSpeedZ}) {
    if (EditIntValue(edit) < kLowestSpeedMmS) {
      FlagBadInput(edit, QStringLiteral(" Скорость должна быть не меньше 1 "));
      return;
    }
  }

  // The probe starts 3 mm out from the endstop and goes out to the area's edge; an area not beyond
  // that would drive the axis past its endstop, into the frame or the bed.
  for (QLineEdit* edit : {ui->TDBEditBedX, ui->TDBEditBedY, ui->TDBEditBedZ}) {
    if (EditIntValue(edit) <= kProbeStartMm) {
      FlagBadInput(edit, QStringLiteral(" Область должна быть больше 3 мм "));
      return;
    }
  }

  const TLongRunClaim claim("тест скоростей");
  if (!claim.Granted()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  TSpeedRunLock lock(ui->ButtonSpeedTest, ui->LabelSpeedTestProgress);
  try {
    RunSpeedTest();
  } catch (const AbortException&) {
    // The printer went offline: the run simply ends; finished axes keep their lines.
  }
}
