// Printer transport (module my_COMPort) on QSerialPort, or QTcpSocket for a network address. Received
// bytes are read when the device reports them and handed over from a zero-interval timer, outside the
// device's own signal, so the handler may close the port, send, or run a nested event loop that sees
// further replies.
#include "link/my_COMPort.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>

#include <cerrno>
#endif

#include "gcode/code_page_1251.h"
#include "link/net_address.h"
#include "link/port_presence.h"
#include "link/telnet_filter.h"

TTextHandler ComEvent_v;
std::chrono::milliseconds ComTimeOutUnit{1000};

namespace {

constexpr qint64 kMaxDeliveryBytes = 10000;
constexpr int kWriteTimeOutMs = 100;
// A read error is a vanished device only when its node is gone or the error storms within this time:
// a device that is really gone repeats it at once, hundreds of times. A busy stream (a print writing
// line after line) sees a few spurious empty reads, which QSerialPort reports as errors too.
constexpr int kLossConfirmMs = 100;
constexpr int kLossStormErrors = 100;
constexpr const char* kNoHandlerMessage =
    "Вы не присвоили переменной ComEvent_v процедуру обрабботки ответов модема.";

// Suspect: a read failed. A fresh connection, or a busy stream, sometimes reads no bytes (QSerialPort
// reports that as a ReadError too), so a few errors are not yet a loss; it is confirmed when the
// device node is gone or the errors storm within kLossConfirmMs, and forgotten otherwise.
// Lost: the device has gone (unplugged, or the far end of a pseudo-terminal closed). QSerialPort
// then stays open and repeats ReadError hundreds of thousands of times a second. The confirmation
// queues the close and the report (closing inside QSerialPort's own error signal would delete its
// notifier under its own event); the rest are ignored until then, so the loss is reported once.
// Connecting: a network connection is being made (ComSend waits for it in a nested event loop).
enum class PortState { Closed, Connecting, Open, Suspect, Lost };

struct Transport {
  QPointer<QObject> owner;  // parent of the port and the timer; goes with the application
  QSerialPort* port = nullptr;
  QTcpSocket* socket = nullptr;
  QIODevice* device = nullptr;  // the port or the socket, whichever is open
  QPointer<QEventLoop> connectWait;
  TTelnetFilter telnet;
  std::string lossStatus;  // delivered when a confirmed loss is finished
  bool writeThroughQt = false;
  QTimer* timerTimeOut = nullptr;
  QTimer* timerLossCheck = nullptr;  // ends the Suspect state
  QTimer* timerDelivery = nullptr;   // zero interval: hands received bytes over after the port's signal
  int suspectErrors = 0;             // read errors since the state turned Suspect
  std::string ComPortName;
  PortState state = PortState::Closed;
};

Transport com;
uint64_t openCount = 0;

void Deliver(const std::string& text) {
  if (!ComEvent_v) qFatal("%s", kNoHandlerMessage);
  ComEvent_v(text);
}

// A timer rather than a queued call: a posted event wakes the event loop through a system call of its
// own, once for every reply of a print.
void QueueDelivery() {
  if (!com.timerDelivery->isActive()) com.timerDelivery->start();
}

bool OnNetwork() { return com.device == com.socket; }

// At most kMaxDeliveryBytes per delivery; whatever remains is queued as the next one. A network
// peer's telnet commands are answered here and never delivered.
void DeliverReceived() {
  if (com.state == PortState::Closed || com.state == PortState::Connecting) return;
  const QByteArray bytes = com.device->read(kMaxDeliveryBytes);
  if (bytes.isEmpty()) return;
  if (com.device->bytesAvailable() > 0) QueueDelivery();
  std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (OnNetwork()) {
    std::string answers;
    text = com.telnet.Take(text, answers);
    if (!answers.empty()) com.socket->write(answers.data(), static_cast<qint64>(answers.size()));
    if (text.empty()) return;
  }
  Deliver(text);
}

void OnReadyRead() {
  com.timerTimeOut->stop();
  QueueDelivery();
}

void OnTimeOut() {
  ComClose();
  Deliver(ComStatusTimeOut);
}

void FinishLoss() {
  if (com.state != PortState::Lost) return;
  // What a closing peer said last is still buffered: it comes before the loss.
  while (com.device->bytesAvailable() > 0) DeliverReceived();
  if (com.state != PortState::Lost) return;
  const std::string status = com.lossStatus;
  ComClose();
  Deliver(status);
}

// Port names come from the settings and the window as code page 1251 bytes.
QString PortNameText(const std::string& portName) {
  return QString::fromStdU16String(Cp1251ToUtf16(portName));
}

bool DeviceNodeGone() {
  return PortDeviceGone(PortNameText(com.ComPortName));
}

void ConfirmLoss(const std::string& status) {
  com.state = PortState::Lost;
  com.lossStatus = status;
  com.timerLossCheck->stop();
  QMetaObject::invokeMethod(com.owner, &FinishLoss, Qt::QueuedConnection);
}

void OnPortError(QSerialPort::SerialPortError error) {
  const bool readFailed = error == QSerialPort::ReadError || error == QSerialPort::ResourceError;
  if (!readFailed) return;
  if (com.state == PortState::Suspect && ++com.suspectErrors >= kLossStormErrors) {
    ConfirmLoss(ComStatusDeviceLost);
  } else if (com.state == PortState::Open) {
    if (DeviceNodeGone()) {
      ConfirmLoss(ComStatusDeviceLost);
      return;
    }
    com.state = PortState::Suspect;
    com.suspectErrors = 1;
    com.timerLossCheck->start(kLossConfirmMs);
  }
}

// No second error came: the device is gone only if its node is.
void OnLossCheck() {
  if (com.state != PortState::Suspect) return;
  if (DeviceNodeGone()) {
    ConfirmLoss(ComStatusDeviceLost);
  } else {
    com.state = PortState::Open;
    com.port->clearError();
  }
}

// A network peer that closes the connection or fails mid-stream is gone for good, like an unplugged
// adapter; the loss is finished from the event loop, outside the socket's own signal.
void OnSocketError() {
  if (com.state == PortState::Connecting) {
    if (com.connectWait) com.connectWait->quit();
  } else if (OnNetwork() && (com.state == PortState::Open || com.state == PortState::Suspect)) {
    ConfirmLoss(ComStatusConnectionLost);
  }
}

void EnsurePort() {
  if (com.owner) return;
  com = Transport{};
  com.owner = new QObject(QCoreApplication::instance());
  com.port = new QSerialPort(com.owner);
  com.socket = new QTcpSocket(com.owner);
  com.timerTimeOut = new QTimer(com.owner);
  com.timerTimeOut->setSingleShot(true);
  com.timerLossCheck = new QTimer(com.owner);
  com.timerLossCheck->setSingleShot(true);
  com.timerDelivery = new QTimer(com.owner);
  com.timerDelivery->setSingleShot(true);
  com.timerDelivery->setInterval(0);
  QObject::connect(com.port, &QSerialPort::readyRead, com.owner, &OnReadyRead);
  QObject::connect(com.port, &QSerialPort::errorOccurred, com.owner, &OnPortError);
  QObject::connect(com.socket, &QTcpSocket::readyRead, com.owner, &OnReadyRead);
  QObject::connect(com.socket, &QTcpSocket::errorOccurred, com.owner, &OnSocketError);
  QObject::connect(com.socket, &QTcpSocket::disconnected, com.owner, &OnSocketError);
  QObject::connect(com.timerTimeOut, &QTimer::timeout, com.owner, &OnTimeOut);
  QObject::connect(com.timerLossCheck, &QTimer::timeout, com.owner, &OnLossCheck);
  QObject::connect(com.timerDelivery, &QTimer::timeout, com.owner, &DeliverReceived);
}

// Writes what the device takes at once, without QSerialPort, and returns how much that was. QSerialPort
// writes from the event loop and switches its write notifier on and off for every line, and each switch
// wakes the event loop once more: during a print, more system calls than the line itself. Only while
// QSerialPort holds nothing unsent, so that bytes keep their order.
size_t WriteDirect(const std::string& bytes) {
#ifdef Q_OS_UNIX
  if (com.writeThroughQt || com.port->bytesToWrite() > 0) return 0;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(static_cast<int>(com.port->handle()), bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
    } else if (count < 0 && errno != EINTR) {
      break;  // full (EAGAIN) or failing: QSerialPort takes the rest and reports its errors
    }
  }
  return written;
#else
  (void)bytes;
  return 0;
#endif
}

void BecomeOpen(const std::string& portName, QIODevice* device) {
  com.device = device;
  com.ComPortName = portName;
  com.state = PortState::Open;
  ++openCount;
}

// The empty string when the port opened; else the status to deliver: a serial port's failure is the
// plain "NO OPEN COM PORT", a network address's says why, in code page 1251.
std::string OpenSerialPort(const std::string& portName, int baudRate) {
  com.port->setPortName(PortNameText(portName));
  com.port->setDataBits(QSerialPort::Data8);
  com.port->setParity(QSerialPort::NoParity);
  com.port->setStopBits(QSerialPort::OneStop);
  if (!com.port->open(QIODevice::ReadWrite)) {
    com.port->clearError();
    return ComStatusNoOpen;
  }
  // Set once open, unchecked: a rate the driver refuses leaves the port open with what it accepted.
  com.port->setBaudRate(baudRate);
  // Boards with a native USB port send nothing until DTR is raised, and Windows opens a port with it
  // low. A line that has no DTR (a pseudo-terminal) refuses, which changes nothing.
  com.port->setDataTerminalReady(true);
  com.port->clearError();
  com.writeThroughQt = ComWritesThroughQt();
  BecomeOpen(portName, com.port);
  return {};
}

std::string NoOpenBecause(const std::u16string& reason) {
  return ComStatusNoOpen + ": " + Utf16ToCp1251(reason);
}

std::string ConnectFailure(const TNetAddress& address, bool timedOut) {
  const std::u16string where = PortNameText(address.host + ":" + std::to_string(address.port)).toStdU16String();
  if (timedOut) {
    return NoOpenBecause(where + u" не ответил за " + QString::number(ComConnectTimeOutSeconds).toStdU16String() +
                         u" с");
  }
  switch (com.socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
      return NoOpenBecause(where + u" отклонил соединение");
    case QAbstractSocket::HostNotFoundError:
      return NoOpenBecause(u"узел " + PortNameText(address.host).toStdU16String() + u" не найден");
    case QAbstractSocket::NetworkError:
      return NoOpenBecause(where + u" недоступен");
    default:
      return NoOpenBecause(where + u": " + com.socket->errorString().toStdU16String());
  }
}

// Connects, waiting in a nested event loop that keeps the window painting but lets no click in (a
// second connect could not be told from this one).
std::string OpenSocket(const std::string& portName, const TNetAddress& address) {
  com.state = PortState::Connecting;
  com.telnet.Reset();
  com.socket->connectToHost(PortNameText(address.host), address.port);
  QEventLoop wait;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
  QObject::connect(com.socket, &QTcpSocket::connected, &wait, &QEventLoop::quit);
  com.connectWait = &wait;
  limit.start(ComConnectTimeOutSeconds * ComTimeOutUnit);
  const QAbstractSocket::SocketState started = com.socket->state();
  if (started == QAbstractSocket::HostLookupState || started == QAbstractSocket::ConnectingState) {
    wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  const bool timedOut = !limit.isActive();
  if (com.state == PortState::Connecting && com.socket->state() == QAbstractSocket::ConnectedState) {
    // Lines are short and each waits for its answer: no Nagle delay on them.
    com.socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    com.socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    BecomeOpen(portName, com.socket);
    return {};
  }
  std::string failure = ConnectFailure(address, timedOut);
  com.socket->abort();
  com.state = PortState::Closed;
  return failure;
}

std::string OpenPort(const std::string& portName, int baudRate) {
  if (portName.empty()) return ComStatusNoOpen;
  if (const std::optional<TNetAddress> address = ParseNetAddress(portName)) return OpenSocket(portName, *address);
  return OpenSerialPort(portName, baudRate);
}

}  // namespace

bool IsComStatus(const std::string& text) {
  return text == ComStatusOpen || text == ComStatusNoOpen || text == ComStatusTimeOut ||
         text == ComStatusDeviceLost || text == ComStatusConnectionLost || text.starts_with(ComStatusNoOpen + ": ");
}

bool ComSend(const std::string& portName, const std::string& command, int timeOutSeconds, int baudRate) {
  if (!ComEvent_v) qFatal("%s", kNoHandlerMessage);
  EnsurePort();
  if (com.state == PortState::Connecting) return false;
  FinishLoss();
  if (portName != com.ComPortName) ComClose();
  if (com.state == PortState::Closed) {
    const std::string failure = OpenPort(portName, baudRate);
    if (!failure.empty()) {
      Deliver(failure);
      return false;
    }
  }
  if (command.empty()) {
    Deliver(ComStatusOpen);
    return true;
  }
  com.timerTimeOut->start(timeOutSeconds * ComTimeOutUnit);
  const std::string line = command + "\r\n";
  if (OnNetwork()) {
    const std::string bytes = com.telnet.Escape(line);
    com.socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    com.socket->flush();
    return true;
  }
  const size_t written = WriteDirect(line);
  if (written == line.size()) return true;
  // QSerialPort would write the rest from the event loop; waiting here sends it now, so a close that
  // follows at once (the emergency stop) does not drop it, and a stuck port costs at most 100 ms.
  com.port->write(line.data() + written, static_cast<qint64>(line.size() - written));
  com.port->waitForBytesWritten(kWriteTimeOutMs);
  return true;
}

void ComClose() {
  if (!com.owner || com.state == PortState::Closed) return;
  com.timerTimeOut->stop();
  com.timerLossCheck->stop();
  const bool connecting = com.state == PortState::Connecting;
  // Closed before the socket goes, so that its own "disconnected" is not taken for a lost peer.
  com.state = PortState::Closed;
  if (connecting) {
    if (com.connectWait) com.connectWait->quit();
  } else if (OnNetwork() && com.socket->bytesToWrite() > 0) {
    // What was written last (the emergency stop's M112) still goes out before the connection ends.
    com.socket->waitForBytesWritten(kWriteTimeOutMs);
  }
  com.socket->abort();
  com.port->close();
  com.port->clearError();
  com.ComPortName.clear();
}

bool ComWritesThroughQt() {
#ifdef Q_OS_UNIX
  const char* writePath = std::getenv(ComWritePathVariable);
  return writePath != nullptr && std::strcmp(writePath, "qserialport") == 0;
#else
  return true;
#endif
}

uint64_t ComOpenCount() { return openCount; }

bool ComIsOpen() { return com.state == PortState::Open || com.state == PortState::Suspect || com.state == PortState::Lost; }
