#include "app/desk/print_guard.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "link/print_job.h"

namespace {

// The cancel's commands (heating wait ended, heaters off, head up, motors off) go out in well under
// this; a printer that no longer answers must not keep the window from closing.
constexpr int kCancelWaitMs = 15000;

}  // namespace

std::function<bool(QWidget*)> AskToEndPrint = [](QWidget* parent) {
  return QMessageBox::question(parent, QStringLiteral("Идёт печать"),
                               QStringLiteral("Идёт печать. Отменить её?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
};

bool ConfirmEndOfPrint(QWidget* parent) {
  TPrintJob* job = TPrintJob::Running();
  if (job == nullptr) return true;
  if (!AskToEndPrint(parent)) return false;
  job->Cancel();
  // Blocks on events (the job's own tick wakes it), never spinning; the timer bounds the wait.
  QEventLoop loop;
  QObject::connect(job, &TPrintJob::stateChanged, &loop, [&loop, job] {
    if (!job->Active()) loop.quit();
  });
  QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(kCancelWaitMs, &loop, &QEventLoop::quit);
  if (job->Active()) loop.exec();
  return true;
}
