// The application object with the one top-level handler: an exception leaving any event handler is
// shown in a critical message box and the program goes on.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of an exception that ended a user action.
void ShowErrorBox(const QString& message);
