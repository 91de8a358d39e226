/*
 * Shows one print job and passes the user's choices back to it. SetJob connects the job's signals:
 * progress redraws the figures, a state change redraws the text and buttons as well, and a prompt
 * opens a box whose answer returns to the job by button index. Pause and cancel clicks only ask
 * the job; the controls change when it reports its new state. Starting a print is left to whoever
 * receives the panel's two signals, and StartFilePrint loads and starts a job that its caller then
 * owns.
 */
#include "app/panels/print_panel.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

#include "gcode/gcode.h"
#include "link/print_job.h"
#include "print/print_file.h"
#include "ui/named_widget.h"
#include "ui/notice.h"
#include "ui/printer_text.h"

namespace {

const QString kPauseCaption = QStringLiteral("Пауза");
const QString kResumeCaption = QStringLiteral("Продолжить");

QString StateText(TPrintState state) {
  switch (state) {
    case TPrintState::kStarting:
      return QStringLiteral("Подготовка печати…");
    case TPrintState::kPrinting:
      return QStringLiteral("Печать");
    case TPrintState::kPausing:
      return QStringLiteral("Пауза: принтер заканчивает начатые движения…");
    case TPrintState::kPaused:
      return QStringLiteral("Пауза");
    case TPrintState::kCancelling:
      return QStringLiteral("Отмена: нагрев выключен, принтер останавливается…");
    // The states left over have no text of their own: ShowState shows the job's end reason once it
    // is no longer active.
    default:
      return {};
  }
}

}  // namespace

QString FormatDuration(double seconds) {
  if (seconds < 0) return QStringLiteral("—");
  // Rounding comes before the split, so a carry reaches the minutes: 59.6 becomes 60 and gives
  // 0:01:00. For 3723 the parts are 1, 62 % 60 = 2 and 3, hence 1:02:03. Hours are not wrapped
  // into days.
  const long long total = std::llround(seconds);
  return QStringLiteral("%1:%2:%3")
      .arg(total / 3600)
      .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(total % 60, 2, 10, QLatin1Char('0'));
}

TPrintPanel::TPrintPanel(QWidget* parent) : QGroupBox(QStringLiteral("Печать"), parent) {
  setObjectName(QStringLiteral("GroupBoxPrint"));
  setAccessibleName(title());
  file_ = Named(new QLabel(this), QStringLiteral("LabelPrintFile"), QStringLiteral("Файл"));
  progress_ = Named(new QProgressBar(this), QStringLiteral("ProgressBarPrint"), QStringLiteral("Ход печати"));
  // Qt fills in value, maximum and percent, so the bar's range has to be in lines: 250 of 1000
  // reads as 25%.
  progress_->setFormat(QStringLiteral("%v из %m строк (%p%)"));
  height_ = Named(new QLabel(this), QStringLiteral("LabelPrintHeight"), QStringLiteral("Высота"));
  level_ = Named(new QLabel(this), QStringLiteral("LabelPrintLevel"), QStringLiteral("Уровень башни"));
  elapsed_ = Named(new QLabel(this), QStringLiteral("LabelPrintElapsed"), QStringLiteral("Прошло"));
  left_ = Named(new QLabel(this), QStringLiteral("LabelPrintLeft"), QStringLiteral("Осталось"));
  state_ = Named(new QLabel(this), QStringLiteral("LabelPrintState"), QStringLiteral("Состояние печати"));
  printTower_ = Named(new QPushButton(QStringLiteral("Печать"), this), QStringLiteral("ButtonPrintTower"),
                      QStringLiteral("Печать"));
  printFile_ = Named(new QPushButton(QStringLiteral("Напечатать файл…"), this),
                     QStringLiteral("ButtonPrintFile"), QStringLiteral("Напечатать файл…"));
  pause_ = Named(new QPushButton(kPauseCaption, this), QStringLiteral("ButtonPrintPause"), kPauseCaption);
  cancel_ = Named(new QPushButton(QStringLiteral("Отменить"), this), QStringLiteral("ButtonPrintCancel"),
                  QStringLiteral("Отменить"));
  // Compact rows, so the panel shares the tower page with the level choice and the notes.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 4, 8, 6);
  layout->setVerticalSpacing(3);
  layout->addWidget(file_, 0, 0, 1, 2);
  layout->addWidget(state_, 0, 2, 1, 2);
  layout->addWidget(progress_, 1, 0, 1, 4);
  layout->addWidget(height_, 2, 0);
  layout->addWidget(level_, 2, 1);
  layout->addWidget(elapsed_, 2, 2);
  layout->addWidget(left_, 2, 3);
  layout->addWidget(printTower_, 3, 0);
  layout->addWidget(printFile_, 3, 1);
  layout->addWidget(pause_, 3, 2);
  layout->addWidget(cancel_, 3, 3);
  for (int column = 0; column < 4; ++column) layout->setColumnStretch(column, 1);
  connect(printTower_, &QPushButton::clicked, this, &TPrintPanel::printTowerAsked);
  connect(printFile_, &QPushButton::clicked, this, &TPrintPanel::printFileAsked);
  connect(pause_, &QPushButton::clicked, this, &TPrintPanel::PauseClick);
  connect(cancel_, &QPushButton::clicked, this, &TPrintPanel::CancelClick);
  // Comes last because it writes to the labels, the bar and the buttons created above.
  SetJob(nullptr);
}

void TPrintPanel::SetTowerReady(bool ready) {
  towerReady_ = ready;
  ShowState();
}

void TPrintPanel::SetJob(TPrintJob* job) {
  // Drops every connection from the old job to this panel, the lambda's included, so a job no
  // longer shown cannot draw here. It also keeps a job that is set twice from being connected
  // twice.
  if (job_) disconnect(job_, nullptr, this, nullptr);
  job_ = job;
  if (job_) {
    connect(job_, &TPrintJob::progressChanged, this, &TPrintPanel::ShowProgress);
    connect(job_, &TPrintJob::stateChanged, this, &TPrintPanel::ShowState);
    connect(job_, &TPrintJob::promptChanged, this, &TPrintPanel::ShowPrompt);
    // This text stays only until the next ShowState, which writes the same label.
    connect(job_, &TPrintJob::notification, this, [this](const QString& text) { state_->setText(text); });
    file_->setText(QStringLiteral("Файл: ") +
                   QFileInfo(QFile::decodeName(QByteArray::fromStdString(job_->Path()))).fileName());
  } else {
    file_->setText(QStringLiteral("Файл: —"));
  }
  // Drawn at once instead of waiting for a signal: a job from StartFilePrint has already started,
  // and what it signalled before the connections above did not reach this panel.
  ShowProgress();
  ShowState();
}

void TPrintPanel::ShowProgress() {
  progress_->setTextVisible(job_ != nullptr);
  if (!job_) {
    // A range of 0 to 0 would turn the bar into Qt's moving busy indicator; 0 to 1 with value 0
    // leaves it empty and still.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    height_->setText(QStringLiteral("Высота: —"));
    level_->hide();
    elapsed_->setText(QStringLiteral("Прошло: —"));
    left_->setText(QStringLiteral("Осталось: —"));
    return;
  }
  // Taken once, so the figures below come from the same moment.
  const TPrintProgress progress = job_->Progress();
  progress_->setRange(0, static_cast<int>(progress.linesTotal));
  progress_->setValue(static_cast<int>(progress.linesDone));
  height_->setText(
      QStringLiteral("Высота: %1 мм").arg(QString::fromStdString(FormatGCodeNumber(progress.heightMm))));
  // Visibility depends on the file having tower levels, not on the current one: a tower with no
  // current level keeps the label and shows a dash.
  level_->setVisible(!job_->File().TowerLevels().empty());
  if (progress.level != nullptr) {
    level_->setText(QStringLiteral("Уровень %1: %2")
                        .arg(progress.level->number)
                        .arg(QString::fromStdString(progress.level->what)));
  } else {
    level_->setText(QStringLiteral("Уровень: —"));
  }
  elapsed_->setText(QStringLiteral("Прошло: ") + FormatDuration(progress.elapsedS));
  // A negative time left means it is not known, and FormatDuration turns it into a dash.
  left_->setText(QStringLiteral("Осталось: ") + FormatDuration(progress.leftS));
}

// The label has three sources: the state of an active job, the end reason of one that is over, and
// nothing without a job. Pausing is offered only while printing or paused, so not during
// preparation, the wait for a pause or a cancellation. Both print buttons need the absence of an
// active job, and the tower's also needs a written tower.
void TPrintPanel::ShowState() {
  const bool active = job_ && job_->Active();
  const TPrintState state = job_ ? job_->State() : TPrintState::kIdle;
  const QString text = active ? StateText(state)
                       : job_ ? QString::fromStdString(job_->EndReason())
                              : QString();
  state_->setText(text);
  const bool paused = state == TPrintState::kPaused;
  pause_->setText(paused ? kResumeCaption : kPauseCaption);
  // The accessible name was fixed at creation, so it has to follow the caption or a screen reader
  // would keep announcing a pause.
  pause_->setAccessibleName(pause_->text());
  pause_->setEnabled(state == TPrintState::kPrinting || paused);
  cancel_->setEnabled(active && state != TPrintState::kCancelling);
  printTower_->setEnabled(!active && towerReady_);
  printFile_->setEnabled(!active);
  ShowProgress();
}

void TPrintPanel::PauseClick() {
  if (!job_) return;
  // The job's state decides between the two actions, not the caption on the button.
  if (job_->State() == TPrintState::kPaused) {
    job_->Resume();
  } else {
    job_->Pause();
  }
}

void TPrintPanel::CancelClick() {
  if (job_) job_->Cancel();
}

void TPrintPanel::ShowPrompt() {
  // Any change of the prompt removes the old box, also when no new one follows. Deletion is
  // deferred because an answer is sent from inside a click on that box's button, and a change
  // reported during that call must not destroy the button under it.
  if (promptBox_) promptBox_->deleteLater();
  if (!job_ || !job_->Prompt().Open()) return;
  const THostPrompt& prompt = job_->Prompt();
  auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Принтер спрашивает"),
                              FromPrinterText(prompt.Message()), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("MessageBoxPrintPrompt"));
  // The box frees itself when closed; promptBox_ is a QPointer and becomes null with it, so the
  // next call does not touch a dead box.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // A prompt without buttons is only acknowledged.
  const std::vector<std::string> captions =
      prompt.Buttons().empty() ? std::vector<std::string>{"OK"} : prompt.Buttons();
  for (size_t index = 0; index < captions.size(); ++index) {
    QPushButton* button = box->addButton(FromPrinterText(captions[index]), QMessageBox::AcceptRole);
    button->setAccessibleName(button->text());
    // The index is copied because the click comes after the loop has ended. With the buttons Yes
    // and No, choosing No answers 1; the lone OK answers 0. The job is checked again, as it may be
    // gone by then.
    connect(button, &QPushButton::clicked, this, [this, index] {
      if (job_) job_->AnswerPrompt(index);
    });
  }
  // Not modal: the print can still be paused or cancelled while the printer waits for the answer.
  box->setModal(false);
  promptBox_ = box;
  box->show();
}

std::unique_ptr<TPrintJob> StartFilePrint(const QString& path) {
  std::unique_ptr<TPrintJob> job;
  try {
    // Only PrintFileError becomes a notice here; another exception would pass to the caller.
    job = std::make_unique<TPrintJob>(path.toStdString(), TPrintFile::FromPath(path.toStdString()));
  } catch (const PrintFileError& e) {
    ShowNotice(QString::fromUtf8(e.what()), true, kLightRed);
    return nullptr;
  }
  if (!job->Start()) {
    // The reason is read before the return, which destroys the refused job.
    ShowNotice(QString::fromStdString(job->EndReason()), true, kLightRed);
    return nullptr;
  }
  return job;
}
