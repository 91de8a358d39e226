// The printer connection and command channel against a scripted printer on a pseudo-terminal.
// The reply interpreter lives in the app layer; a stand-in handler here does the three things the
// channel relies on: "ok" empties PendingCommand, "start"/"echo" bring the printer online, and
// "TIME OUT"/"COM PORT CLOSE" take it offline.
#include <sys/resource.h>

#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>

#include "link/connect.h"
#include "link/reply_watch.h"
#include "support/pty_peer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBaudRate = 250000;
constexpr int kEventuallyMs = 5000;   // generous: the machine is shared and the build sanitised
constexpr uint32_t kLongWaitMs = 20000;  // a wait that must end by something else than its time-out

// Matches a substring, so the fixture's handler also reacts to longer lines: "echo:busy:
// processing" contains "echo" and counts as a sign of life.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Adds user and system time of the whole process, so a wait that burns CPU in either mode shows.
// One reading means little; the time-out test subtracts two and compares the difference with the
// wall time.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Dividing by 1e6 makes the sum a double; 250000 microseconds become 0.25, where an integer
  // division would give 0.
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The steady clock never steps back, so a change of the system time during a test cannot distort
// the measured span.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The channel keeps its state and its callbacks in globals, which outlive a test. SetUp therefore
// puts them into a known state and TearDown takes the callbacks away again, because they capture
// this fixture and must not be called once it is gone.
class ChannelTest : public ::testing::Test {
 protected:
  // Leaves the printer unconnected and offline. A test either calls ConnectOnline or, when the
  // offline state itself matters, PrinterConnect alone.
  void SetUp() override {
    PrinterOnline = false;
    PendingCommand.clear();
    PrinterPortName.clear();
    TerminalLogEnabled = true;
    TickCountOffsetMs = 0;
    ComTimeOutUnit = 1000ms;
    TerminalSink = [this](const std::string& text) { terminal.push_back(text); };
    OfflineNoticeHandler = [this] { ++offlineNotices; };
    // Sees the channel's own status texts as well as the printer's lines, so both end up in
    // `lines` in order of arrival. A line is recorded before it changes any state. "ok" must match
    // exactly: "ok N1 P15 B3" would leave PendingCommand as it is.
    PrinterLineHandler = [this](const std::string& line) {
      lines.push_back(line);
      // Passing false makes this an unforced entry, which TerminalLogEnabled can switch off.
      LogToTerminal(line, false);
      if (Contains(line, "start") || Contains(line, "echo")) PrinterOnline = true;
      if (Contains(line, "COM PORT CLOSE") || Contains(line, "TIME OUT")) PrinterOnline = false;
      if (line == "ok") PendingCommand.clear();
    };
  }

  // Disconnects while the handlers are still installed, so a status text caused by closing still
  // finds a live fixture. Only then are the handlers cleared and the clock offset and time-out
  // unit restored for the next test.
  void TearDown() override {
    PrinterDisconnect();
    PrinterLineHandler = nullptr;
    TerminalSink = nullptr;
    OfflineNoticeHandler = nullptr;
    TickCountOffsetMs = 0;
    ComTimeOutUnit = 1000ms;
  }

  // Connects to `printer` and lets it announce itself, as a printer does after its reset.
  void ConnectOnline(PtyPeer& printer) {
    PrinterConnect(printer.SlavePath(), kBaudRate);
    ASSERT_EQ(PrinterPortName, printer.SlavePath());
    // Opening the port does not bring the printer online; this line does, once the event loop has
    // carried it to the line handler.
    printer.Write("start\n");
    ASSERT_TRUE(ProcessEventsUntil([] { return PrinterOnline; }, kEventuallyMs));
    // Drops "COM PORT OPEN" and "start" from the records, so a test can compare `lines` and
    // `terminal` exactly with what its own steps produce.
    lines.clear();
    terminal.clear();
  }

  PtyPeer peer;
  std::vector<std::string> lines;
  std::vector<std::string> terminal;
  int offlineNotices = 0;
};

TEST_F(ChannelTest, ConnectOpensThePortSendsNothingAndWaitsForThePrinter) {
  PrinterConnect(peer.SlavePath(), kBaudRate);
  EXPECT_EQ(lines, std::vector<std::string>{"COM PORT OPEN"});
  EXPECT_EQ(PrinterPortName, peer.SlavePath());
  EXPECT_EQ(PrinterBaudRate, kBaudRate);
  EXPECT_FALSE(PrinterOnline) << "only the printer's own \"start\" or \"echo\" brings it online";
  // Keeps the event loop running for a moment, so that bytes written late would still reach the
  // peer before the check for silence.
  ProcessEventsFor(100);
  EXPECT_EQ(peer.Received(), "") << "connecting sends nothing to the printer";
}

TEST_F(ChannelTest, PortThatDoesNotOpenIsReportedAndTheOldNameKept) {
  ConnectOnline(peer);
  PrinterConnect("/dev/printcal-no-such-port", kBaudRate);
  EXPECT_EQ(lines, std::vector<std::string>{"NO OPEN COM PORT"}) << "the failure passes through the line handler";
  EXPECT_EQ(PrinterPortName, peer.SlavePath()) << "the port name of the last successful connect stays";

  // "NO OPEN COM PORT" contains neither "COM PORT CLOSE" nor "TIME OUT", so the handler leaves the
  // printer online. That is a precondition here: a send while offline would throw instead of
  // opening the port.
  ASSERT_TRUE(PrinterOnline);
  peer.Answer("M105", "ok\n");
  EXPECT_TRUE(SendGCodeWait("M105", kLongWaitMs)) << "the next command opens the old port again";
}

// The old peer stays alive beside the new one, so a command sent to the wrong port would be seen
// there.
TEST_F(ChannelTest, ConnectToAnotherPortWhileOnlineMovesTheNextCommand) {
  ConnectOnline(peer);
  PtyPeer second;
  PrinterConnect(second.SlavePath(), kBaudRate);
  EXPECT_TRUE(PrinterOnline) << "switching ports does not change the online state";
  SendGCode("M105");
  EXPECT_EQ(second.NextLine(kEventuallyMs), "M105");
  EXPECT_EQ(peer.Received(), "") << "nothing goes to the old port";
}

TEST_F(ChannelTest, SendWritesTheLineLogsTheEchoAndRemembersTheCode) {
  ConnectOnline(peer);
  EXPECT_TRUE(SendGCode("G1 X3"));
  // Only the code is kept, without its parameters: "G1 X3" leaves "G1".
  EXPECT_EQ(PendingCommand, "G1");
  EXPECT_EQ(terminal, std::vector<std::string>{">G1 X3"});
  // Seven bytes are the five of "G1 X3" plus the carriage return and line feed the channel adds.
  ASSERT_TRUE(ProcessEventsUntil([&] { return peer.Received().size() >= 7; }, kEventuallyMs));
  EXPECT_EQ(peer.Received(), "G1 X3\r\n");
}

TEST_F(ChannelTest, EchoFollowsTheTerminalSwitchButForcedLinesDoNot) {
  ConnectOnline(peer);
  TerminalLogEnabled = false;
  SendGCode("M105");
  LogToTerminal("result", true);
  EXPECT_EQ(terminal, std::vector<std::string>{"result"}) << "the echo is not forced; the speed test's results are";
}

// The port is open but the printer has not said "start", so the refusal comes from PrinterOnline
// and not from a closed port.
TEST_F(ChannelTest, OfflineRefusesEverySendWithNothingWrittenOrLogged) {
  PrinterConnect(peer.SlavePath(), kBaudRate);
  terminal.clear();
  // A marker value: had a refused send stored its code, "G28" would stand here at the end, and had
  // it cleared the slot, nothing would.
  PendingCommand = "M114";

  try {
    SendGCode("G28");
    ADD_FAILURE() << "SendGCode while offline must throw";
  } catch (const AbortException& e) {
    EXPECT_STREQ(e.what(), "Нет подключения к принтеру.");
  }
  // The waiting send refuses by exception like the plain one, while SendGCodeOrWarn turns the
  // refusal into a false result and one call of OfflineNoticeHandler.
  EXPECT_THROW(SendGCodeWait("G28", 1000), AbortException);
  EXPECT_FALSE(SendGCodeOrWarn("G28"));
  EXPECT_EQ(offlineNotices, 1) << "only SendGCodeOrWarn tells the user";

  ProcessEventsFor(100);
  EXPECT_EQ(peer.Received(), "") << "nothing is written while offline";
  EXPECT_TRUE(terminal.empty()) << "nothing is logged while offline";
  EXPECT_EQ(PendingCommand, "M114") << "a refused command does not touch the pending one";
}

TEST_F(ChannelTest, EmptyCommandWhileOnlineReportsTheOpenPortAndWritesNothing) {
  ConnectOnline(peer);
  PendingCommand = "M114";
  EXPECT_TRUE(SendGCodeOrWarn(""));
  // The ">" is the echo of the empty command. The status text follows it through the line handler,
  // which logs it too.
  EXPECT_EQ(terminal, (std::vector<std::string>{">", "COM PORT OPEN"}));
  EXPECT_EQ(PendingCommand, "") << "a command without a code leaves nothing pending";
  EXPECT_TRUE(SendGCodeWait("", 1000)) << "nothing pending: the wait ends at once";
  ProcessEventsFor(100);
  EXPECT_EQ(peer.Received(), "");
}

TEST_F(ChannelTest, WaitEndsWithTheAcknowledgement) {
  ConnectOnline(peer);
  // Scripts the peer's reply to this command. It reaches the line handler while SendGCodeWait is
  // processing events.
  peer.Answer("M114", "X:0.00 Y:0.00 Z:0.00 E:0.00\nok\n");
  EXPECT_TRUE(SendGCodeWait("M114", kLongWaitMs));
  EXPECT_EQ(lines, (std::vector<std::string>{"X:0.00 Y:0.00 Z:0.00 E:0.00", "ok"}))
      << "each reply line once, and no empty line after the last line feed";
  EXPECT_TRUE(PendingCommand.empty());
}

// The handler compares with "ok" exactly. A carriage return left on the line would keep
// PendingCommand filled, and the wait would run its full 20 s and fail.
TEST_F(ChannelTest, CrLfFirmwareIsAcknowledged) {
  ConnectOnline(peer);
  peer.Answer("G90", "ok\r\n");
  EXPECT_TRUE(SendGCodeWait("G90", kLongWaitMs)) << "a carriage return before the line feed is not part of the line";
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

TEST_F(ChannelTest, BusyLinesDuringHomingReachTheHandlerBeforeTheAcknowledgement) {
  ConnectOnline(peer);
  // The reply to G28 comes in pieces. "echo:busy: proc" is returned at once without a line feed,
  // and "essing" completes it 100 ms later. A whole busy line and a position follow at 200 ms, the
  // "ok" at 300 ms. The timers can fire because the wait runs the event loop.
  peer.SetResponder([&](const std::string& line) {
    if (line != "G28") return std::string();
    QTimer::singleShot(100, [&] { peer.Write("essing\n"); });
    QTimer::singleShot(200, [&] { peer.Write("echo:busy: processing\nX:0.00 Y:0.00 Z:10.00 E:0.00\n"); });
    QTimer::singleShot(300, [&] { peer.Write("ok\n"); });
    return std::string("echo:busy: proc");
  });
  EXPECT_TRUE(SendGCodeWait("G28", kLongWaitMs));
  EXPECT_EQ(lines, (std::vector<std::string>{"echo:busy: processing", "echo:busy: processing",
                                             "X:0.00 Y:0.00 Z:10.00 E:0.00", "ok"}))
      << "a line cut across deliveries is handed on once, whole";
}

TEST_F(ChannelTest, WaitWithoutAcknowledgementEndsAtItsTimeOut) {
  ConnectOnline(peer);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  // The peer has no answer scripted for M114, so nothing can empty PendingCommand and the time-out
  // alone ends the wait.
  EXPECT_FALSE(SendGCodeWait("M114", 600));
  const double wallSeconds = SecondsSince(start);
  EXPECT_GE(wallSeconds, 0.6) << "the wait lasts its whole time-out";
  EXPECT_LT(wallSeconds, kEventuallyMs / 1000.0) << "the wait ends when its time-out has passed";
  // For a wait of 0.6 s this allows less than 0.3 s of CPU time; a loop polling without sleep
  // would use close to the whole 0.6 s.
  EXPECT_LT(ProcessCpuSeconds() - cpuStart, 0.5 * wallSeconds) << "the wait sleeps on events, it does not spin";
  EXPECT_EQ(PendingCommand, "M114") << "an unacknowledged command stays pending";
  EXPECT_TRUE(PrinterOnline);
}

TEST_F(ChannelTest, WaitSurvivesTheTickCounterWrapping) {
  ConnectOnline(peer);
  // The bracket takes the present offset out and leaves the raw counter, so the new offset puts
  // TickCountMs() 100 below its maximum. It wraps to 0 about 101 ms later, and a wait of 600 ms
  // ends near 499. Comparing with an absolute end time would fail here; an unsigned difference of
  // ticks stays right across the wrap.
  TickCountOffsetMs = std::numeric_limits<uint32_t>::max() - 100 - (TickCountMs() - TickCountOffsetMs);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendGCodeWait("M114", 600));
  const double wallSeconds = SecondsSince(start);
  EXPECT_GE(wallSeconds, 0.6) << "a wrap of the tick counter does not end the wait early";
  EXPECT_LT(wallSeconds, kEventuallyMs / 1000.0) << "a wrap of the tick counter does not prolong the wait";
}

TEST_F(ChannelTest, WatchHearsTheEndOfTheLinesThatArrivedTogether) {
  ConnectOnline(peer);
  // Replaces the fixture's handler after the connect, which needed it to go online. From here on
  // lines go to the watches alone, and `lines` and PrinterOnline no longer follow them.
  PrinterLineHandler = [](const std::string& line) { NotifyReplyWatches(line); };
  std::vector<std::string> seen;
  // The first callback records a line, the second marks the end of a batch. The watch is declared
  // after `seen`, so it is destroyed first and cannot write into a dead vector.
  TReplyWatch watch([&](const std::string& line) { seen.push_back(line); }, [&] { seen.push_back("<end>"); });
  // One write of two lines and a part: both lines, then the end, so a print answers both at once;
  // the part waits for the rest of its line.
  peer.Write("ok N1 P15 B3\nok N2 P15 B3\nok N3");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !seen.empty() && seen.back() == "<end>"; }, kEventuallyMs));
  EXPECT_EQ(seen, (std::vector<std::string>{"ok N1 P15 B3", "ok N2 P15 B3", "<end>"}));
  // Emptied so that the next wait cannot be satisfied by the "<end>" of the first batch.
  seen.clear();
  peer.Write(" P15 B3\n");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !seen.empty() && seen.back() == "<end>"; }, kEventuallyMs));
  EXPECT_EQ(seen, (std::vector<std::string>{"ok N3 P15 B3", "<end>"}));
}

// The parameter is the event that takes the printer offline. The std::function type lets lambdas
// of different types stand in one list of values.
class OfflineDuringWaitTest : public ChannelTest,
                              public ::testing::WithParamInterface<std::function<void(PtyPeer&)>> {};

TEST_P(OfflineDuringWaitTest, WaitEndsFalseSoonAfter) {
  ConnectOnline(peer);
  // Fires inside the wait's event loop, when G28 is already sent and pending.
  QTimer::singleShot(100, [&] { GetParam()(peer); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendGCodeWait("G28", kLongWaitMs));
  // The limit of 5 s lies far below the 20 s time-out, so passing it shows that the offline state
  // ended the wait.
  EXPECT_LT(SecondsSince(start), kEventuallyMs / 1000.0) << "going offline ends the wait without its time-out";
}

// In the silent case the shortened unit is set just before M400 is sent, so that the time-out of
// that send runs out in milliseconds rather than seconds.
INSTANTIATE_TEST_SUITE_P(
    Causes, OfflineDuringWaitTest,
    ::testing::Values(
        // The user presses disconnect during the wait.
        [](PtyPeer&) { PrinterDisconnect(); },
        // The USB cable is pulled during the wait.
        [](PtyPeer& printer) { printer.CloseMaster(); },
        // The printer falls silent and the transport's reply time-out closes the port.
        [](PtyPeer&) { ComTimeOutUnit = 1ms; SendGCode("M400"); }));

// M114 is never answered. At 100 ms the timer sends M119 from inside the outer wait, which puts
// "M119" in the place of "M114" in PendingCommand. Its "ok" empties the slot; the inner call
// returns first because it lies deeper on the stack, and the outer one then finds nothing pending.
TEST_F(ChannelTest, NestedWaitEndsFirstAndTheOkEndsBoth) {
  ConnectOnline(peer);
  peer.Answer("M119", "x_min: open\nok\n");
  std::vector<std::string> finished;
  QTimer::singleShot(100, [&] {
    finished.push_back(SendGCodeWait("M119", kLongWaitMs) ? "inner ok" : "inner failed");
  });
  const bool outer = SendGCodeWait("M114", kLongWaitMs);
  finished.push_back(outer ? "outer ok" : "outer failed");
  EXPECT_EQ(finished, (std::vector<std::string>{"inner ok", "outer ok"}))
      << "the nested wait ends first; the one slot PendingCommand emptied by its ok ends the outer wait too";
}

TEST_F(ChannelTest, PartialLineOfAClosedPortIsNotGluedToTheNextPort) {
  ConnectOnline(peer);
  int deliveries = 0;
  // Counts deliveries before framing them. A piece without a line feed leaves no trace in `lines`,
  // so the counter is the sign that it has arrived.
  ComEvent_v = [&](const std::string& text) {
    ++deliveries;
    SplitReplyLines(text);
  };
  peer.Write("X:10.00 Y:");
  ASSERT_TRUE(ProcessEventsUntil([&] { return deliveries > 0; }, kEventuallyMs));
  EXPECT_TRUE(lines.empty()) << "a line without its line feed is carried";
  PrinterDisconnect();
  // Removes what the disconnect reported, so the comparison below starts with the new connection.
  lines.clear();

  PrinterConnect(peer.SlavePath(), kBaudRate);
  peer.Write("start\n");
  ASSERT_TRUE(ProcessEventsUntil([] { return PrinterOnline; }, kEventuallyMs));
  // The exact list matters here. A carried piece would give "X:10.00 Y:start", which also contains
  // "start" and would bring the printer online just the same.
  EXPECT_EQ(lines, (std::vector<std::string>{"COM PORT OPEN", "start"}))
      << "the bytes carried from the closed port are dropped";
}

TEST_F(ChannelTest, StatusTextIsALineOfItsOwnAndThePartialLineContinues) {
  ConnectOnline(peer);
  peer.Write("echo:busy: pro");
  // A fixed wait, because the partial line changes nothing the test could wait for.
  ProcessEventsFor(200);
  // The empty command makes the channel report "COM PORT OPEN" between the two halves of the
  // printer's line.
  SendGCodeOrWarn("");
  peer.Write("cessing\n");
  ASSERT_TRUE(ProcessEventsUntil([&] { return lines.size() >= 2; }, kEventuallyMs));
  EXPECT_EQ(lines, (std::vector<std::string>{"COM PORT OPEN", "echo:busy: processing"}))
      << "a status text is never glued to a carried partial line, and the open port's line goes on";
}

// `deliveries` are handed to SplitReplyLines one by one in this order; `lines` is what the handler
// must have seen after the last of them.
struct FramingCase {
  std::vector<std::string> deliveries;
  std::vector<std::string> lines;
};

class FramingTest : public ChannelTest, public ::testing::WithParamInterface<FramingCase> {};

// Calls SplitReplyLines directly, so the cut between deliveries is exactly the one in the table
// and does not depend on how the terminal groups bytes.
TEST_P(FramingTest, DeliveriesBecomeWholeLines) {
  PrinterConnect(peer.SlavePath(), kBaudRate);  // a fresh port: nothing carried from other tests
  // Drops the "COM PORT OPEN" of the connect.
  lines.clear();
  for (const std::string& delivery : GetParam().deliveries) SplitReplyLines(delivery);
  EXPECT_EQ(lines, GetParam().lines);
}

// In the time-out case "X:1" is carried, "TIME OUT" passes at once although it has no line feed,
// and "0" with its line feed then completes "X:10". Hence the status comes first in the expected
// lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        // A line feed ends a line; nothing follows the last one.
        FramingCase{{"ok\n"}, {"ok"}},
        // Several lines in one delivery.
        FramingCase{{"X:1.00 Y:2.00\nok\n"}, {"X:1.00 Y:2.00", "ok"}},
        // CR LF firmware: the carriage return goes.
        FramingCase{{"ok\r\n"}, {"ok"}},
        // The carriage return and the line feed in different deliveries.
        FramingCase{{"ok\r", "\n"}, {"ok"}},
        // A line cut across three deliveries is one line.
        FramingCase{{"X:10", ".00 Y:2", "0.00\n"}, {"X:10.00 Y:20.00"}},
        // An empty line between two line feeds is a line.
        FramingCase{{"a\n\nb\n"}, {"a", "", "b"}},
        // A carriage return inside a line stays.
        FramingCase{{"a\rb\n"}, {"a\rb"}},
        // 8-bit bytes pass unchanged.
        FramingCase{{"\xCE\xF8\xE8\xE1\xEA\xE0\n"}, {"\xCE\xF8\xE8\xE1\xEA\xE0"}},
        // A time-out arriving between two pieces of a line is delivered apart from them.
        FramingCase{{"X:1", "TIME OUT", "0\n"}, {"TIME OUT", "X:10"}}));


// A long command that says it is busy: the wait outlasts its silence limit while the busy lines come,
// ends with the "ok", gives up once the printer falls silent, and ends at once when told to stop.
class LongWaitTest : public ChannelTest {
 protected:
  static constexpr uint32_t kSilenceMs = 400;

  // The base SetUp must run first, because the handler it installs is the one wrapped here. The
  // capture takes a copy; calling the global from within the wrapper would make it call itself.
  void SetUp() override {
    ChannelTest::SetUp();
    // The reply interpreter hands every line on to the watches; the stand-in does too.
    PrinterLineHandler = [handler = PrinterLineHandler](const std::string& line) {
      // The state changes before the watches hear the line, so on "ok" PendingCommand is already
      // empty when they are notified.
      handler(line);
      NotifyReplyWatches(line);
    };
    // Four busy lines fit into one silence limit of 400 ms, which leaves room for a late timer on
    // a loaded machine.
    busy.setInterval(100);
    QObject::connect(&busy, &QTimer::timeout, [this] { peer.Write("echo:busy: processing\n"); });
  }

  // Sends G29 with the silence limit and, apart from it, an overall limit of 20 s. The default
  // `stop` never asks for an end.
  TLongWaitEnd Wait(const std::function<bool()>& stop = [] { return false; }) {
    return SendGCodeWaitAlive("G29", kSilenceMs, kLongWaitMs, stop);
  }

  QTimer busy;
};

TEST_F(LongWaitTest, BusyLinesKeepItAliveUntilTheAcknowledgement) {
  ConnectOnline(peer);
  // The busy lines start when the command reaches the peer. The empty return value means no
  // immediate reply.
  peer.SetResponder([&](const std::string&) {
    busy.start();
    QTimer::singleShot(1200, [&] {
      busy.stop();
      peer.Write("ok\n");
    });
    return std::string();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(), TLongWaitEnd::kAnswered);
  // Without the busy lines the wait would have ended as silent after about 0.4 s.
  EXPECT_GE(SecondsSince(start), 1.2) << "three times the silence limit, kept alive by the busy lines";
  EXPECT_TRUE(PendingCommand.empty());
}

TEST_F(LongWaitTest, SilenceEndsTheWait) {
  ConnectOnline(peer);
  peer.SetResponder([&](const std::string&) {
    QTimer::singleShot(300, [&] { peer.Write("echo:busy: processing\n"); });
    return std::string();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(), TLongWaitEnd::kSilent);
  // The busy line at 0.3 s plus a full silence limit of 0.4 s gives 0.7 s; a limit counted from
  // the send would end the wait at 0.4 s.
  EXPECT_GE(SecondsSince(start), 0.7) << "the busy line after 0.3 s started the silence afresh";
  EXPECT_LT(SecondsSince(start), kEventuallyMs / 1000.0);
  EXPECT_EQ(PendingCommand, "G29");
}

TEST_F(LongWaitTest, StopEndsTheWaitAtOnce) {
  ConnectOnline(peer);
  // The busy lines go on without an "ok", so neither silence nor an acknowledgement can end this
  // wait before the stop does.
  peer.SetResponder([&](const std::string&) {
    busy.start();
    return std::string();
  });
  bool stopPressed = false;
  QTimer::singleShot(300, [&] { stopPressed = true; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait([&] { return stopPressed; }), TLongWaitEnd::kStopped);
  // The flag is set at 0.3 s, which leaves 0.7 s for the wait to notice it.
  EXPECT_LT(SecondsSince(start), 1.0);
}

}  // namespace
