// The application object with the one top-level handler: an exception leaving any event handler is
// shown in a critical message box and the program goes on.
#pragma once

#include <QApplication>
#include <functional>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of an exception that ended a user action.
void ShowErrorBox(const QString& message);

// Runs `deliver` (the delivery of one event) and reports an exception that leaves it with
// ShowErrorBox; the result is then false. An exception raised while such a box is open is not
// shown again in a box of its own (it is written to the debug output).
bool RunReportingErrors(const std::function<bool()>& deliver);
