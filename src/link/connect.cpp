// Printer connection and command channel (module connect) with the terminal log.
#include "link/connect.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "link/line_framer.h"
#include "link/quiet_answers.h"
#include "link/reply_watch.h"

bool PrinterOnline = false;
std::string PendingCommand;
std::string PrinterPortName;
int32_t PrinterBaudRate = 0;
TTextHandler PrinterLineHandler;
bool TerminalLogEnabled = true;
int CommandWaitDepth = 0;

TGCode StepsPerUnit;
TGCode ProbeOffset;
TGCode CurrentPosition;
TGCode EndstopState;
TGCode MaxFeedRate;

TTextHandler TerminalSink;
std::function<void()> OfflineNoticeHandler;
std::function<bool(const std::string&, bool)> CommandDiverter;

uint32_t TickCountOffsetMs = 0;

namespace {

constexpr int kReplyTimeOutSeconds = 60;
// A board with native USB does not restart when its port opens and greets nobody: when nothing has
// marked the printer online this long after the open, it is asked who it is.
constexpr std::chrono::milliseconds kSilentPrinterWait{3000};
const char* const kFirmwareQuery = "M115";
// The settings report of M503 is a few dozen lines; it comes within this time.
constexpr uint32_t kSettingsReportWaitMs = 2000;
// A wait re-arms its wake-up timer at most this far ahead, so any 32-bit time-out fits a QTimer.
constexpr uint32_t kMaxWakeIntervalMs = 3'600'000;
// A wait for a long command looks this often whether the printer has fallen silent.
constexpr std::chrono::milliseconds kSilenceCheckInterval{250};

TLineFramer ReplyFramer;
uint32_t LastReplyMs = 0;  // TickCountMs when the printer last sent anything
uint64_t ReplyFramerPort = 0;  // ComOpenCount of the port whose bytes ReplyFramer carries

}  // namespace

uint32_t TickCountMs() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
  return static_cast<uint32_t>(ms) + TickCountOffsetMs;
}

namespace {

// Writes the command, with its echo in the terminal unless it is quiet; the command's code becomes
// the pending one.
void WriteCommand(const std::string& command, bool quiet) {
  TGCode parsed;
  PendingCommand = ParseGCodeLine(command, parsed);
  if (!quiet) LogToTerminal(">" + command, false);
  if (CommandDiverter && CommandDiverter(command, quiet)) return;
  if (!command.empty()) QuietAnswers.Sent(PendingCommand, quiet);
  ComSend(PrinterPortName, command, kReplyTimeOutSeconds, PrinterBaudRate);
}

void AskSilentPrinter(uint64_t openCount) {
  if (PrinterOnline || !ComIsOpen() || ComOpenCount() != openCount || PrinterPortName.empty()) return;
  WriteCommand(kFirmwareQuery, false);
}

}  // namespace

void PrinterConnect(const std::string& portName, int32_t baudRate) {
  PrinterBaudRate = baudRate;
  QuietAnswers.Clear();
  ComEvent_v = SplitReplyLines;
  if (!ComSend(portName, "", kReplyTimeOutSeconds, baudRate)) return;
  PrinterPortName = portName;
  const uint64_t openCount = ComOpenCount();
  QTimer::singleShot(kSilentPrinterWait, QCoreApplication::instance(), [openCount] { AskSilentPrinter(openCount); });
}

void PrinterDisconnect() {
  PrinterPortName.clear();
  PrinterOnline = false;
  ComClose();
}

// The transport's status texts are lines of their own and leave a carried partial line alone:
// "COM PORT OPEN" may come while the port stays open and the rest of that line is still on its
// way. Bytes carried from a port that has since been closed are dropped, not glued to the first
// line of the next one.
void SplitReplyLines(const std::string& text) {
  if (IsComStatus(text)) {
    PrinterLineHandler(text);
    return;
  }
  if (ReplyFramerPort != ComOpenCount()) {
    ReplyFramer.Reset();
    ReplyFramerPort = ComOpenCount();
  }
  LastReplyMs = TickCountMs();
  // The lines are cut before any is handed on: a handler that closes the port or waits for more
  // replies finds the framing already consistent.
  for (const std::string& line : ReplyFramer.Push(text)) PrinterLineHandler(line);
  NotifyReplyLinesEnd();
}

namespace {

bool Send(const std::string& command, bool quiet) {
  if (!PrinterOnline) throw AbortException();
  WriteCommand(command, quiet);
  return true;
}

}  // namespace

bool SendGCode(const std::string& command) { return Send(command, false); }

bool SendGCodeQuiet(const std::string& command) { return Send(command, true); }

bool SendGCodeOrWarn(const std::string& command) {
  if (!PrinterOnline) {
    if (OfflineNoticeHandler) OfflineNoticeHandler();
    return false;
  }
  return SendGCode(command);
}

namespace {

// Sleeps in the event loop until an event arrives; every event may be the "ok", a disconnect or a
// nested wait's end, so the conditions are tested after each. The wake-up timer ends the sleep when
// the time is up.
bool WaitInEventLoop(const std::function<bool()>& done, uint32_t timeOutMs) {
  struct WaitScope {
    WaitScope() { ++CommandWaitDepth; }
    ~WaitScope() { --CommandWaitDepth; }
  } scope;
  const uint32_t startMs = TickCountMs();
  QTimer wakeUp;
  wakeUp.setSingleShot(true);
  wakeUp.setTimerType(Qt::PreciseTimer);
  while (!done()) {
    if (!wakeUp.isActive()) {
      const uint32_t elapsedMs = TickCountMs() - startMs;
      const uint32_t remainingMs = elapsedMs < timeOutMs ? timeOutMs - elapsedMs : 0;
      wakeUp.start(std::chrono::milliseconds(std::min(remainingMs, kMaxWakeIntervalMs) + 1));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (static_cast<uint32_t>(TickCountMs() - startMs) > timeOutMs) return false;
    if (!PrinterOnline) return false;
  }
  return true;
}

}  // namespace

bool SendGCodeWait(const std::string& command, uint32_t timeOutMs) {
  SendGCode(command);
  return WaitInEventLoop([] { return PendingCommand.empty(); }, timeOutMs);
}

bool SendGCodeWaitInTurn(const std::string& command, uint32_t timeOutMs) {
  if (PrinterOnline) WaitInEventLoop([] { return QuietAnswers.Unacknowledged() == 0; }, timeOutMs);
  return SendGCodeWait(command, timeOutMs);
}

TLongWaitEnd SendGCodeWaitAlive(const std::string& command, uint32_t silenceMs, uint32_t boundMs,
                                const std::function<bool()>& stop) {
  if (PrinterOnline) WaitInEventLoop([] { return QuietAnswers.Unacknowledged() == 0; }, silenceMs);
  // Wakes the wait, which otherwise sleeps until an event comes, to notice the silence.
  QTimer silenceCheck;
  silenceCheck.start(kSilenceCheckInterval);
  const uint32_t sentMs = TickCountMs();
  SendGCode(command);
  bool silent = false;
  bool stopped = false;
  WaitInEventLoop(
      [&] {
        // Silence counts from the command on: what the printer said before it does not keep it alive.
        silent = std::min(MsSinceLastReply(), TickCountMs() - sentMs) > silenceMs;
        stopped = stop();
        return PendingCommand.empty() || silent || stopped;
      },
      boundMs);
  if (PendingCommand.empty()) return TLongWaitEnd::kAnswered;
  if (!PrinterOnline) return TLongWaitEnd::kOffline;
  if (stopped) return TLongWaitEnd::kStopped;
  return silent ? TLongWaitEnd::kSilent : TLongWaitEnd::kTimedOut;
}

bool RequestSettingsReport() {
  return PrinterOnline && SendGCodeWaitInTurn("M503", kSettingsReportWaitMs);
}

uint32_t MsSinceLastReply() { return TickCountMs() - LastReplyMs; }

void LogToTerminal(const std::string& text, bool force) {
  if ((force || TerminalLogEnabled) && TerminalSink) TerminalSink(text);
}
