/*
 * Runs the firmware behind a bridge process and gives the window tests two views of the same
 * exchange: the bridge's traffic log on disk and the lines in the window's terminal. MarlinPrinter
 * owns the process and its temporary folder and rereads the log at each call, so results grow
 * while the firmware runs. FirmwareTest types commands through the widgets and polls either view
 * until the wanted line appears. The log has to be read before the printer is reset, because its
 * folder goes with it.
 */
#include "marlin_fixture.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <algorithm>
#include <iostream>

namespace {

constexpr int kBridgeStartMs = 15000;
constexpr int kBridgeStopMs = 5000;
// The firmware boots in well under a second; under load on a shared machine it may take longer.
constexpr int kOnlineMs = 30000;

// An acknowledgement: "ok" alone, or "ok" with details such as the temperatures.
bool IsOk(const QString& line) {
  // The space keeps out other words that begin with "ok": "ok P15 B3" counts, "okay" does not.
  return line == QStringLiteral("ok") || line.startsWith(QStringLiteral("ok "));
}

}  // namespace

MarlinPrinter::MarlinPrinter(const QStringList& options) {
  if (!dir_.isValid()) return;
  // Only stderr is passed on; stdout stays readable here for the READY line.
  bridge_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString link = dir_.filePath(QStringLiteral("printer"));
  bridge_.start(QStringLiteral(PRINTCAL_PYTHON3),
                QStringList{QStringLiteral(PRINTCAL_MARLIN_BRIDGE), "--link", link, "--state",
                            dir_.filePath(QStringLiteral("state")), "--bin",
                            QStringLiteral(PRINTCAL_MARLIN_PATH), "--log", LogPath()} +
                    options);
  if (!bridge_.waitForStarted(kBridgeStartMs)) return;
  QDeadlineTimer deadline(kBridgeStartMs);
  // waitForReadyRead may return with half a line, hence the loop until a whole one is there. A
  // bridge that exits early ends it before the deadline.
  while (!bridge_.canReadLine() && !deadline.hasExpired() && bridge_.state() == QProcess::Running) {
    bridge_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
  // "READY <link> <pseudo-terminal>"
  if (bridge_.canReadLine() && bridge_.readLine().startsWith("READY ")) port_ = link;
}

MarlinPrinter::~MarlinPrinter() {
  if (bridge_.state() == QProcess::NotRunning) return;
  bridge_.terminate();
  if (!bridge_.waitForFinished(kBridgeStopMs)) Kill();
}

void MarlinPrinter::Kill() {
  // SIGKILL: the bridge gets no chance to close anything; its firmware dies with it.
  bridge_.kill();
  bridge_.waitForFinished(kBridgeStopMs);
}

QString MarlinPrinter::LogPath() const {
  return dir_.filePath(QStringLiteral("traffic.log"));
}

QString MarlinPrinter::TrafficLog() const {
  QFile log(LogPath());
  // A log that cannot be opened yet reads as empty, so polling callers simply try again.
  if (!log.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(log.readAll());
}

QStringList MarlinPrinter::TrafficInOrder() const {
  QStringList lines;
  for (const QString& entry : TrafficLog().split(QLatin1Char('\n'))) {
    const QString text = entry.mid(entry.indexOf(QLatin1Char(' ')) + 1);
    if (text.startsWith(QStringLiteral("FW> ")) || text.startsWith(QStringLiteral(">FW ")))
      lines.append(text);
  }
  return lines;
}

QStringList MarlinPrinter::TrafficLines(const QString& tag) const {
  // "<time> <tag> <text>"
  QStringList lines;
  const QString mark = QLatin1Char(' ') + tag + QLatin1Char(' ');
  for (const QString& entry : TrafficLog().split(QLatin1Char('\n'))) {
    const qsizetype at = entry.indexOf(QLatin1Char(' '));
    // The tag counts only right after the time, so the same characters inside a line's text do not
    // match. With the tag "FW>", "<time> FW> ok" gives "ok"; the empty piece after the last
    // newline has no space and is skipped.
    if (at >= 0 && entry.mid(at, mark.size()) == mark) lines.append(entry.mid(at + mark.size()));
  }
  return lines;
}

void FirmwareTest::SetUp() {
  AppFixture::SetUp();
  // The defaults stored, as on a printer whose settings were saved once: an erased EEPROM makes a
  // firmware with host prompts greet with "//action:notification EEPROM Version Error".
  printer = std::make_unique<MarlinPrinter>(QStringList{"--fresh", "--stored-defaults", "--reset-on-open"});
  ASSERT_FALSE(printer->Port().isEmpty()) << "the firmware's bridge must start";
}

void FirmwareTest::TearDown() {
  AppFixture::TearDown();
  if (HasFailure() && printer) std::cerr << "traffic log:\n" << printer->TrafficLog().toStdString();
  printer.reset();
}

bool FirmwareTest::ConnectOnline() {
  ConnectTo(printer->Port());
  return WaitOnline(kOnlineMs);
}

bool FirmwareTest::WaitForFirmwareLine(const QString& start, int timeoutMs) {
  return WaitUntil(
      [&] {
        const QStringList lines = printer->FirmwareLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.startsWith(start); });
      },
      timeoutMs);
}

void FirmwareTest::TypeCommand(const QString& command) {
  Find<QComboBox>("ComboBoxGCodeSend")->setEditText(command);
  Find<QPushButton>("ButtontGCodeSend")->click();
}

bool FirmwareTest::WaitAllAnswered(int timeoutMs) {
  return WaitUntil(
      [&] {
        const QStringList shown = TerminalLines();
        // Without such a line lastIndexOf gives -1, and the count starts at the first line.
        const auto session = shown.begin() + (shown.lastIndexOf(QStringLiteral("COM PORT OPEN")) + 1);
        const auto sent =
            std::count_if(session, shown.end(), [](const QString& line) { return line.startsWith('>'); });
        // Totals are compared, not pairs. With nothing sent yet 0 >= 0 holds at once, so a command
        // has to be in the terminal before the wait begins.
        return std::count_if(session, shown.end(), IsOk) >= sent;
      },
      timeoutMs);
}

QStringList FirmwareTest::ReplyInTerminal(const QString& command) {
  const QStringList lines = TerminalLines();
  const qsizetype sent = lines.lastIndexOf(QLatin1Char('>') + command);
  if (sent < 0) return {};
  for (qsizetype at = sent + 1; at < lines.size(); ++at) {
    if (IsOk(lines[at])) return lines.mid(sent + 1, at - sent);
  }
  return {};
}

QStringList FirmwareTest::WaitForReply(const QString& command, int timeoutMs) {
  QStringList reply;
  WaitUntil([&] { return !(reply = ReplyInTerminal(command)).isEmpty(); }, timeoutMs);
  return reply;
}

std::string FirmwareTest::TerminalText() {
  return "\n" + TerminalLines().join(QLatin1Char('\n')).toStdString();
}

bool ContainsInOrder(const QStringList& lines, const QStringList& expected) {
  qsizetype at = -1;
  for (const QString& line : expected) {
    // Each search starts after the last match, so a repeated entry needs a line of its own:
    // {"G28", "G28"} fails on a single G28.
    at = lines.indexOf(line, at + 1);
    if (at < 0) return false;
  }
  return true;
}
