// The connection part of the control desk: port and baud rate, "Подключиться", "Отключиться", the
// emergency stop, the online label; the port entry's list and marks are TPortEntry's.
#pragma once

#include <QColor>
#include <QObject>

namespace Ui {
class TForm1;
}
class TPortEntry;

class TConnection : public QObject {
  Q_OBJECT

 public:
  TConnection(Ui::TForm1& ui, QObject* parent);

  void ButtonConnectClick();
  void ButtonDisConnectClick();
  // The disconnect button: during a print the user is asked first and the print cancelled.
  void DisconnectAsked();
  void ButtonEmergencyStopClick();
  // Closes, reopens and closes the port (a network address is only closed); with `stopPrinter`, an
  // online printer gets M112 first.
  void CyclePort(bool stopPrinter);

  // The online label's three looks.
  void ShowOnline();
  void ShowOffline();
  void ShowPrinterError();

  // The settings have been read into the entries.
  void SettingsLoaded();
  TPortEntry& PortEntry() { return *portEntry_; }

 signals:
  // The link is about to be closed by the user or a printer error: a page that changed the
  // printer's state for a while (jogging's endstops) puts it back first.
  void Disconnecting();
  // "M112" went out: the halted firmware restarts with its defaults.
  void PrinterHalted();

 private:
  void ShowState(const QString& text, const QColor& colour);

  Ui::TForm1& ui_;
  TPortEntry* portEntry_;
};
