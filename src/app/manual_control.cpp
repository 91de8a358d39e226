// The control desk: connect, disconnect, emergency stop, quick commands and typed commands.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QStringEncoder>

#include "app/form1.h"
#include "app/printer_reply.h"
#include "link/connect.h"
#include "ui/checks.h"
#include "ui/command_history.h"
#include "ui/notice.h"
#include "ui_form1.h"

namespace {

// Commands and the port name travel to the link as code page 1251 bytes.
std::string PrinterText(const QString& text) {
  QStringEncoder encoder("windows-1251");
  const QByteArray bytes = encoder(text);
  return bytes.toStdString();
}

}  // namespace

void TForm1::ButtonConnectClick() {
  if (!CheckIntEdit(ui->TDBEditComSpeed)) return;
  PrinterLineHandler = PrinterReply;
  // The port is taken as typed: "COM10" on Windows, "/dev/ttyUSB0" or "ttyACM0" here.
  PrinterConnect(PrinterText(ui->TDBEditComPort->text()), EditIntValue(ui->TDBEditComSpeed));
}

void TForm1::ButtonDisConnectClick() {
  RestoreSoftwareEndstops();
  ShowNotice(QStringLiteral("Принтер отключен."), true, TooltipColour());
  PrinterDisconnect();
  PrinterReply("COM PORT CLOSE");
}

void TForm1::ButtonEmergencyStopClick() { CyclePort(true); }

void TForm1::CyclePort(bool stopPrinter) {
  // Closing the port alone leaves queued moves running on the printer; M112 halts it at once.
  if (stopPrinter && PrinterOnline) {
    SendGCode("M112");
    softwareEndstopsOff_ = false;  // the halted firmware restarts with its endstops on
  }
  ButtonDisConnectClick();
  ButtonConnectClick();
  ButtonDisConnectClick();
}

void TForm1::ButtonCurrentPositionClick() { SendGCodeOrWarn("M114"); }

void TForm1::ButtonAbsPositionClick() { SendGCodeOrWarn("G90"); }

void TForm1::ButtontGCodeSendClick() {
  QComboBox* box = ui->ComboBoxGCodeSend;
  if (box->currentText().isEmpty()) return;
  const QString command = box->currentText().toUpper();
  box->setEditText(command);
  // The list is kept before sending, so a refused command is listed as well.
  CommandHistory->Add(command);
  commandLine_->Refresh();
  if (!CommandHistory->Save()) {
    LogToTerminal(PrinterText(QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(CommandHistory->File())), true);
  }
  SendGCodeOrWarn(PrinterText(command));
}
