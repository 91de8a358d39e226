#include "app/desk/connection.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFontMetrics>
#include <QSerialPortInfo>
#include <QStringListModel>
#include <algorithm>

#include "app/desk/print_guard.h"
#include "app/printer/printer_reply.h"
#include "link/connect.h"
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
// Room beside the longest port name in the port list: item padding and a scroll bar.
constexpr int kPortListMarginPx = 40;

}  // namespace

TConnection::TConnection(Ui::TForm1& ui, QObject* parent)
    : QObject(parent), ui_(ui), portCompleter_(new QCompleter(this)) {
  portCompleter_->setModel(new QStringListModel(portCompleter_));
  portCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
  ui_.TDBEditComPort->setCompleter(portCompleter_);
  ui_.TDBEditComPort->installEventFilter(this);
  OnClick(ui_.ButtonConnect, this, &TConnection::ButtonConnectClick);
  OnClick(ui_.ButtonDisConnect, this, &TConnection::DisconnectAsked);
  OnClick(ui_.ButtonEmergencyStop, this, &TConnection::ButtonEmergencyStopClick);
}

void TConnection::ButtonConnectClick() {
  if (!CheckIntEdit(ui_.TDBEditComSpeed)) return;
  PrinterLineHandler = PrinterReply;
  // The port is taken as typed: "COM10" on Windows, "/dev/ttyUSB0" or "ttyACM0" here.
  PrinterConnect(PrinterText(ui_.TDBEditComPort->text()), EditIntValue(ui_.TDBEditComSpeed));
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

bool TConnection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_.TDBEditComPort && event->type() == QEvent::FocusIn) RefreshPortCompleter();
  return QObject::eventFilter(watched, event);
}

void TConnection::RefreshPortCompleter() {
  QStringList ports;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    ports << port.portName() << port.systemLocation();
  }
  ports.removeDuplicates();
  static_cast<QStringListModel*>(portCompleter_->model())->setStringList(ports);
  // The port entry is narrow; the list of names opens as wide as the longest one needs.
  QAbstractItemView* list = portCompleter_->popup();
  const QFontMetrics metrics(list->font());
  int widestPx = 0;
  for (const QString& name : ports) widestPx = std::max(widestPx, metrics.horizontalAdvance(name));
  list->setMinimumWidth(widestPx + kPortListMarginPx);
}
