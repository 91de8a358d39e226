// The one top-level handler: a failure that ends a user action is shown, and the program goes on.
#include "ui/app_error.h"

#include <QMessageBox>
#include <exception>

namespace {

const QString kUnknownError = QStringLiteral("Неизвестная ошибка.");
// True while an error box is open; its own event loop may deliver events that fail again.
bool gReporting = false;

void Report(const QString& message) {
  if (gReporting) {
    qWarning("%s", qUtf8Printable(message));
    return;
  }
  struct Open {
    Open() { gReporting = true; }
    ~Open() { gReporting = false; }
  } open;
  ShowErrorBox(message);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return RunReportingErrors([&] { return QApplication::notify(receiver, event); });
}

void ShowErrorBox(const QString& message) {
  QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), message);
}

bool RunReportingErrors(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (const std::exception& e) {
    Report(QString::fromUtf8(e.what()));
  } catch (...) {
    Report(kUnknownError);
  }
  return false;
}
