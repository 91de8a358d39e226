#include "app/pages/speed_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/pictures/speed_chart.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "tools/speed_probe.h"
#include "ui/checks.h"
#include "ui/notice.h"
#include "ui/on_click.h"
#include "ui_form1.h"

namespace {

// The chart fills the page below the progress line.
const QRect kSpeedChartGeometry{8, 266, 697, 383};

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

TSpeedPage::TSpeedPage(Ui::TForm1& ui)
    : QObject(ui.TabPage5), SpeedChart(new TSpeedChart(ui.TabPage5)), ui_(ui) {
  SpeedChart->setObjectName(QStringLiteral("SpeedChart"));
  SpeedChart->setGeometry(kSpeedChartGeometry);
  OnClick(ui_.ButtonSpeedTest, this, &TSpeedPage::ButtonSpeedTestClick);
}

void TSpeedPage::ButtonSpeedTestClick() {
  for (QLineEdit* edit : {ui_.TDBEditBedX, ui_.TDBEditBedY, ui_.TDBEditBedZ, ui_.TDBEditStartSpeedX,
                          ui_.TDBEditStartSpeedY, ui_.TDBEditStartSpeedZ}) {
    if (!CheckIntEdit(edit)) return;
  }
  // All three go to the printer's feed-rate limits, checked or not; below 1 mm/s a limit stops the
  // axis and a search could never end.
  for (QLineEdit* edit : {ui_.TDBEditStartSpeedX, ui_.TDBEditStartSpeedY, ui_.TDBEditStartSpeedZ}) {
    if (EditIntValue(edit) < kLowestSpeedMmS) {
      FlagBadInput(edit, QStringLiteral(" Скорость должна быть не меньше 1 "));
      return;
    }
  }

  // The probe starts 3 mm out from the endstop and goes out to the area's edge; an area not beyond
  // that would drive the axis past its endstop, into the frame or the bed.
  for (QLineEdit* edit : {ui_.TDBEditBedX, ui_.TDBEditBedY, ui_.TDBEditBedZ}) {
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
  TSpeedRunLock lock(ui_.ButtonSpeedTest, ui_.LabelSpeedTestProgress);
  try {
    RunSpeedTest(*this);
  } catch (const AbortException&) {
    // The printer went offline: the run simply ends; finished axes keep their lines.
  }
}

TSpeedTestParams TSpeedPage::Entries() const {
  TSpeedTestParams entries;
  entries.BedX = EditIntValue(ui_.TDBEditBedX);
  entries.BedY = EditIntValue(ui_.TDBEditBedY);
  entries.BedZ = EditIntValue(ui_.TDBEditBedZ);
  entries.StartSpeedX = EditIntValue(ui_.TDBEditStartSpeedX);
  entries.StartSpeedY = EditIntValue(ui_.TDBEditStartSpeedY);
  entries.StartSpeedZ = EditIntValue(ui_.TDBEditStartSpeedZ);
  return entries;
}

bool TSpeedPage::AxisChecked(TSpeedAxis axis) const {
  switch (axis) {
    case TSpeedAxis::X:
      return ui_.CheckBoxTestSpeedX->isChecked();
    case TSpeedAxis::Y:
      return ui_.CheckBoxTestSpeedY->isChecked();
    case TSpeedAxis::Z:
      return ui_.CheckBoxTestSpeedZ->isChecked();
  }
  return false;
}

void TSpeedPage::ShowProgress(const std::string& text) {
  ui_.LabelSpeedTestProgress->setText(QString::fromStdString(text));
}

TSpeedRunRecord& TSpeedPage::Chart() {
  return SpeedChart->Record();
}
