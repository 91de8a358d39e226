// The print panel: the file being printed, its progress in lines and percent, the height and, for a
// tower, the level and its value, the time elapsed and left, "Пауза"/"Продолжить" and "Отменить",
// and the printer's own prompts as a box whose choice goes back to it. It shows a TPrintJob it is
// given and reaches into nothing else.
#pragma once

#include <QGroupBox>
#include <QPointer>
#include <memory>

#include "link/print_job.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

class TPrintPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit TPrintPanel(QWidget* parent = nullptr);

  // Shows `job` (null: none); the job outlives its showing or is cleared first.
  void SetJob(TPrintJob* job);
  TPrintJob* Job() const { return job_; }
  // Whether a tower has been written that "Печать" can print.
  void SetTowerReady(bool ready);

 signals:
  // "Печать": the tower just written; "Напечатать файл…": a file the user chooses.
  void printTowerAsked();
  void printFileAsked();

 private:
  void ShowProgress();
  void ShowState();
  void ShowPrompt();
  void PauseClick();
  void CancelClick();

  QPointer<TPrintJob> job_;
  QLabel* file_;
  QProgressBar* progress_;
  QLabel* height_;
  QLabel* level_;
  QLabel* elapsed_;
  QLabel* left_;
  QLabel* state_;
  QPushButton* printTower_;
  QPushButton* printFile_;
  QPushButton* pause_;
  QPushButton* cancel_;
  QPointer<QMessageBox> promptBox_;
  bool towerReady_ = false;
};

// "1:02:03" for a duration in seconds; "—" for a negative one (not known).
QString FormatDuration(double seconds);

// Reads the file and starts printing it over the link. A file that cannot be printed, or a printer
// that cannot print now, is told in a notice and gives null.
std::unique_ptr<TPrintJob> StartFilePrint(const QString& path);
