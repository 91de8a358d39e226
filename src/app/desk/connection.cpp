#include "app/desk/connection.h"

#include "app/desk/port_entry.h"
#include "app/desk/print_guard.h"
#include "app/printer/printer_reply.h"
#include "link/connect.h"
#include "link/net_address.h"
#include "ui/checks.h"
#include "ui/fit_width.h"
#include "ui/notice.h"
#include "ui/on_click.h"
#include "ui/printer_text.h"
#include "ui_form1.h"

namespace {

const QColor kOnlineColour{0, 0, 0};
const QColor kOfflineColour{192, 192, 192};
const QColor kPrinterErrorColour{255, 0, 0};

}  // namespace

TConnection::TConnection(Ui::TForm1& ui, QObject* parent)
    : QObject(parent), ui_(ui), portEntry_(new TPortEntry(ui.TDBEditComPort, ui.TDBEditComSpeed, this)) {
  OnClick(ui_.ButtonConnect, this, &TConnection::ButtonConnectClick);
  OnClick(ui_.ButtonDisConnect, this, &TConnection::DisconnectAsked);
  OnClick(ui_.ButtonEmergencyStop, this, &TConnection::ButtonEmergencyStopClick);
}

void TConnection::SettingsLoaded() {
  portEntry_->SettingsLoaded();
}

void TConnection::ButtonConnectClick() {
  // The port is taken as typed: "COM10" on Windows, "/dev/ttyUSB0" or "ttyACM0" here, or a network
  // address, whose connection has no baud rate (its entry is greyed and not read).
  const std::string port = PrinterText(ui_.TDBEditComPort->text());
  const bool address = IsNetworkAddress(port);
  if (!address && !CheckIntEdit(ui_.TDBEditComSpeed)) return;
  PrinterLineHandler = PrinterReply;
  PrinterConnect(port, address ? 0 : EditIntValue(ui_.TDBEditComSpeed));
}

void TConnection::DisconnectAsked() {
  if (ConfirmEndOfPrint(ui_.ButtonDisConnect->window())) ButtonDisConnectClick();
}

void TConnection::ButtonDisConnectClick() {
  emit Disconnecting();
  ShowNotice(QStringLiteral("Принтер отключен."), true, TooltipColour());
  PrinterDisconnect();
  PrinterReply("COM PORT CLOSE");
}

void TConnection::ButtonEmergencyStopClick() {
  CyclePort(true);
}

void TConnection::CyclePort(bool stopPrinter) {
  // Closing the port alone leaves queued moves running on the printer; M112 halts it at once.
  if (stopPrinter && PrinterOnline) {
    SendGCode("M112");
    emit PrinterHalted();
  }
  ButtonDisConnectClick();
  // Reopening a serial port resets the board; a network printer has nothing to reset and would only
  // hold the window for its connection time-out.
  if (IsNetworkAddress(PrinterText(ui_.TDBEditComPort->text()))) return;
  ButtonConnectClick();
  ButtonDisConnectClick();
}

void TConnection::ShowOnline() {
  ShowState(QStringLiteral("Принтер подключен"), kOnlineColour);
}

void TConnection::ShowOffline() {
  ShowState(QStringLiteral("Принтер отключен"), kOfflineColour);
}

void TConnection::ShowPrinterError() {
  ShowState(QStringLiteral("Ошибка принтера, переподключитесь."), kPrinterErrorColour);
}

void TConnection::ShowState(const QString& text, const QColor& colour) {
  QLabel* label = ui_.LabelPrinterOnline;
  label->setText(text);
  GrowToFit(label);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}
