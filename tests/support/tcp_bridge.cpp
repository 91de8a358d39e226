/*
 * Starts socat or ser2net as a child process between a serial device and a loopback port, and
 * publishes the address once the kernel shows the port as listening. The constructor goes from
 * picking a port through starting the program to polling, and each early return leaves the address
 * empty. The destructor asks the program to end and kills it if it does not.
 */
#include "support/tcp_bridge.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include "support/event_wait.h"

namespace {

constexpr int kStartMs = 10000;
constexpr int kStopMs = 3000;

// True once a socket listens on 127.0.0.1:`port`, read from the kernel's table rather than by
// connecting: the bridge serves the first connection it gets.
bool Listening(quint16 port) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  // The table prints the address as a little-endian hex word and the port as four hex digits: port
  // 8080 becomes "0100007F:1F90".
  const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[1] == local && fields[3] == "0A") return true;  // 0A: LISTEN
  }
  return false;
}

}  // namespace

quint16 FreeLoopbackPort() {
  QTcpServer probe;
  // No port is given, so the system picks a free one; the probe closes on return, which lets the
  // bridge bind it.
  if (!probe.listen(QHostAddress::LocalHost)) return 0;
  return probe.serverPort();
}

TcpBridge::TcpBridge(const QString& device, Mode mode) {
  const quint16 port = FreeLoopbackPort();
  if (port == 0 || !dir_.isValid()) return;
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  if (mode == Mode::kRaw) {
    process_.start(QStringLiteral("socat"),
                   {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                    QStringLiteral("FILE:%1,raw,echo=0").arg(device)});
  } else {
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral("connection: &printer\n"
                              "  accepter: telnet,tcp,127.0.0.1,%1\n"
                              "  connector: serialdev,%2,115200n81,local\n"
                              "  options:\n"
                              "    kickolduser: true\n")
                   .arg(port)
                   .arg(device)
                   .toUtf8());
    // Closing flushes the configuration to disk before ser2net reads it.
    file.close();
    process_.start(QStringLiteral("ser2net"),
                   {QStringLiteral("-n"), QStringLiteral("-c"), config, QStringLiteral("-P"),
                    dir_.filePath(QStringLiteral("ser2net.pid"))});
  }
  if (!process_.waitForStarted(kStartMs)) return;
  // The wait also ends when the program exits, so a failed start does not cost the full time; the
  // second Listening() call tells the two outcomes apart.
  if (WaitUntil([&] { return Listening(port) || process_.state() == QProcess::NotRunning; }, kStartMs) &&
      Listening(port)) {
    address_ = QStringLiteral("127.0.0.1:%1").arg(port);
  }
}

TcpBridge::~TcpBridge() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(kStopMs)) Kill();
}

void TcpBridge::Kill() {
  process_.kill();
  process_.waitForFinished(kStopMs);
}
