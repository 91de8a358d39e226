// The connection part of the control desk: port and baud rate, "Подключиться", "Отключиться", the
// emergency stop, the online label and the list of ports the port entry offers.
#pragma once

#include <QColor>
#include <QObject>

namespace Ui {
class TForm1;
}
class QCompleter;

class TConnection : public QObject {
  Q_OBJECT

 public:
  TConnection(Ui::TForm1& ui, QObject* parent);

  void ButtonConnectClick();
  void ButtonDisConnectClick();
  // The disconnect button: during a print the user is asked first and the print cancelled.
  void DisconnectAsked();
  void ButtonEmergencyStopClick();
  // Closes, reopens and closes the port; with `stopPrinter`, an online printer gets M112 first.
  void CyclePort(bool stopPrinter);

  // The online label's three looks.
  void ShowOnline();
  void ShowOffline();
  void ShowPrinterError();

 signals:
  // The link is about to be closed by the user or a printer error: a page that changed the
  // printer's state for a while (jogging's endstops) puts it back first.
  void Disconnecting();
  // "M112" went out: the halted firmware restarts with its defaults.
  void PrinterHalted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowState(const QString& text, const QColor& colour);
  void RefreshPortCompleter();

  Ui::TForm1& ui_;
  QCompleter* portCompleter_;
};
