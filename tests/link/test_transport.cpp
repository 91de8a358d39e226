// The serial transport against a real pseudo-terminal: statuses, exclusive open, writes, deliveries,
// the reply time-out, a vanished device, and closing from inside its own handler.
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>

#include "link/my_COMPort.h"
#include "support/pty_peer.h"
#include "support/transport_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBaudRate = 250000;
constexpr int kEventuallyMs = 5000;  // generous: the machine is shared and the build sanitised

// User plus system time of the whole process, all threads included. The absolute value means
// little; callers subtract two readings and compare the difference with the wall clock.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// True when another QSerialPort can open the device, i.e. the transport does not hold it.
bool CanOpenElsewhere(const std::string& path) {
  // The probe closes its port before returning, so a successful check does not itself hold the
  // device against the test's next open.
  QSerialPort other;
  other.setPortName(QString::fromStdString(path));
  const bool opened = other.open(QIODevice::ReadWrite);
  other.close();
  return opened;
}

// Each test gets a fresh pseudo-terminal as its device. What the transport reports is collected in
// `deliveries`, except where a test puts its own handler into ComEvent_v.
class TransportTest : public TransportFixture {
 protected:
  // An empty command opens the port and leaves "COM PORT OPEN" in `deliveries`; tests that look at
  // single later deliveries clear the list first. The 60 is the reply time-out in units of
  // ComTimeOutUnit.
  bool Open(const PtyPeer& target) { return ComSend(target.SlavePath(), "", 60, kBaudRate); }

  PtyPeer peer;
};

TEST_F(TransportTest, OpeningTwiceReportsOpenEachTimeAndKeepsThePort) {
  // The counter is compared with its value at the start, because earlier tests in the same process
  // may already have opened ports.
  const uint64_t opensBefore = ComOpenCount();
  ASSERT_TRUE(Open(peer));
  ASSERT_TRUE(Open(peer));
  EXPECT_EQ(deliveries, (std::vector<std::string>{"COM PORT OPEN", "COM PORT OPEN"}))
      << "an empty command reports the open port each time";
  EXPECT_EQ(ComOpenCount(), opensBefore + 1) << "a port already open under the same name is used unchanged";
}

TEST_F(TransportTest, PortIsHeldExclusivelyUntilClosed) {
  ASSERT_TRUE(Open(peer));
  EXPECT_FALSE(CanOpenElsewhere(peer.SlavePath())) << "the port is opened exclusively";
  ComClose();
  EXPECT_TRUE(CanOpenElsewhere(peer.SlavePath())) << "ComClose releases the port";
}

TEST_F(TransportTest, AnotherNameClosesTheOpenPortFirst) {
  PtyPeer second;
  ASSERT_TRUE(Open(peer));
  ASSERT_TRUE(ComSend(second.SlavePath(), "M105", 60, kBaudRate));
  EXPECT_TRUE(CanOpenElsewhere(peer.SlavePath())) << "the port of the old name is closed";
  // NextLine gives the line without its CR LF, unlike Received, which gives the raw bytes.
  EXPECT_EQ(second.NextLine(kEventuallyMs), "M105") << "the command goes to the port of the new name";
}

TEST_F(TransportTest, NameComparisonIsCaseSensitive) {
  ASSERT_TRUE(Open(peer));
  std::string otherCase = peer.SlavePath();
  // The global toupper is named because std::toupper may be overloaded, and the algorithm could
  // not then deduce which one is meant.
  std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(), ::toupper);
  // The send fails because no device has the upper-case name, yet the old port must be closed all
  // the same: the change of name takes effect before the new open is tried.
  EXPECT_FALSE(ComSend(otherCase, "", 60, kBaudRate)) << "a name differing in case is another port";
  EXPECT_TRUE(CanOpenElsewhere(peer.SlavePath())) << "the port under the old spelling is closed";
}

TEST_F(TransportTest, LineSettingsAre8N1AndTheRateIsTakenAtOpenOnly) {
  ASSERT_TRUE(ComSend(peer.SlavePath(), "", 60, 115200));
  // The settings are read back from the terminal itself, so the test sees what the device was
  // given and not what the transport remembers.
  const termios opened = peer.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&opened), speed_t(B115200)) << "the port opens at the rate given";
  EXPECT_EQ(opened.c_cflag & CSIZE, tcflag_t(CS8)) << "8 data bits";
  EXPECT_EQ(opened.c_cflag & (PARENB | CSTOPB), tcflag_t(0)) << "no parity, one stop bit";

  ASSERT_TRUE(ComSend(peer.SlavePath(), "", 60, 9600));
  const termios reused = peer.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&reused), speed_t(B115200)) << "another rate has no effect on a port already open";

  // Without this close the next send would reuse the open port and the rate would stay at 115200,
  // as the step above shows.
  ComClose();
  ASSERT_TRUE(ComSend(peer.SlavePath(), "", 60, 9600));
  const termios reopened = peer.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&reopened), speed_t(B9600)) << "the new rate applies once the port is opened again";
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one TransportTest already has.
class TransportOpenFailureTest : public TransportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TransportOpenFailureTest, ReportsNoOpenAndKeepsNothing) {
  const uint64_t opensBefore = ComOpenCount();
  EXPECT_FALSE(ComSend(GetParam(), "M105", 60, kBaudRate));
  EXPECT_EQ(deliveries, std::vector<std::string>{"NO OPEN COM PORT"}) << "a failed open is reported once";
  EXPECT_EQ(ComOpenCount(), opensBefore);
  // A good open straight after the failure shows that the failed name left no state that blocks
  // the next call.
  ASSERT_TRUE(Open(peer)) << "the next call tries again";
}

INSTANTIATE_TEST_SUITE_P(
    Names, TransportOpenFailureTest,
    ::testing::Values(
        // No name at all.
        "",
        // An absolute device path that does not exist.
        "/dev/printcal-no-such-port",
        // A bare name, looked up under /dev.
        "ttyPRINTCALNONE"));

TEST_F(TransportTest, CommandIsWrittenAsOneLineWithCrLf) {
  ASSERT_TRUE(ComSend(peer.SlavePath(), "G1 X3", 60, kBaudRate));
  // Seven bytes are the five of "G1 X3" plus CR and LF. Waiting for the count and then comparing
  // the whole text also catches extra bytes that came with them.
  ASSERT_TRUE(ProcessEventsUntil([&] { return peer.Received().size() >= 7; }, kEventuallyMs));
  EXPECT_EQ(peer.Received(), "G1 X3\r\n") << "the command and CR LF, nothing else";
  EXPECT_TRUE(deliveries.empty()) << "a written command reports nothing";
}

TEST_F(TransportTest, LineWrittenJustBeforeACloseStillLeaves) {
  ASSERT_TRUE(ComSend(peer.SlavePath(), "M112", 60, kBaudRate));
  // The test runs no event loop between the send and the close, so a line still queued inside the
  // transport would be lost unless the close lets it out.
  ComClose();
  EXPECT_EQ(peer.NextLine(kEventuallyMs), "M112") << "the emergency stop's line is not lost to the close after it";
}

TEST_F(TransportTest, ReceivedBytesAreDeliveredUnchanged) {
  ASSERT_TRUE(Open(peer));
  deliveries.clear();
  // The length 6 covers o, k, CR, LF, 0xC0 and 0xFF. The zero byte is added as a string of its
  // own, since appending it as a C string would add nothing. With "tail" that makes 11 bytes,
  // among them values that a text conversion would change or cut off.
  const std::string bytes = std::string("ok\r\n\xC0\xFF", 6) + std::string(1, '\0') + "tail";
  peer.Write(bytes);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReceivedBytes().size() >= bytes.size(); }, kEventuallyMs));
  EXPECT_EQ(ReceivedBytes(), bytes) << "bytes arrive without a preceding write, unframed and unconverted";
}

TEST_F(TransportTest, LargeArrivalIsDeliveredInPiecesOfAtMost10000Bytes) {
  ASSERT_TRUE(Open(peer));
  deliveries.clear();
  std::string bytes(25000, '\0');
  // The pattern repeats every 256 bytes. As 10000 is 39 times 256 plus 16, a lost or swapped piece
  // of 10000 bytes shifts the pattern and fails the comparison.
  std::iota(bytes.begin(), bytes.end(), 'a');
  peer.Write(bytes);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReceivedBytes().size() >= bytes.size(); }, kEventuallyMs));
  EXPECT_EQ(ReceivedBytes(), bytes) << "every byte is delivered once, in order";
  for (const std::string& delivery : deliveries) {
    EXPECT_LE(delivery.size(), 10000u) << "one delivery holds at most 10000 bytes";
  }
}

TEST_F(TransportTest, SilenceAfterWriteClosesThePortAndReportsTimeOutOnce) {
  // A time-out of 2 units is now 100 ms. The 300 ms watched after the first report are three times
  // that, long enough for a second report to show up.
  ComTimeOutUnit = 50ms;
  ASSERT_TRUE(ComSend(peer.SlavePath(), "M105", 2, kBaudRate));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Count("TIME OUT") > 0; }, kEventuallyMs));
  ProcessEventsFor(300);
  EXPECT_EQ(Count("TIME OUT"), 1) << "the time-out is reported once";
  EXPECT_TRUE(CanOpenElsewhere(peer.SlavePath())) << "the port is closed before TIME OUT is reported";

  // Counted anew from here, so the difference of 1 belongs to the reopening alone.
  const uint64_t opensBefore = ComOpenCount();
  ASSERT_TRUE(Open(peer)) << "the same name opens anew after a time-out";
  EXPECT_EQ(ComOpenCount(), opensBefore + 1);
}

TEST_F(TransportTest, AnyReceivedByteStopsTheTimeOutAndTheNextWriteArmsItAgain) {
  // Three units make 600 ms, and the 1200 ms watched below are twice that. The peer has an answer
  // for M105 only, so M400 meets silence and must time out.
  ComTimeOutUnit = 200ms;
  peer.Answer("M105", "o");
  ASSERT_TRUE(ComSend(peer.SlavePath(), "M105", 3, kBaudRate));
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReceivedBytes() == "o"; }, kEventuallyMs));
  ProcessEventsFor(1200);
  EXPECT_EQ(Count("TIME OUT"), 0) << "a single byte received ends the wait for a reply";

  ASSERT_TRUE(ComSend(peer.SlavePath(), "M400", 3, kBaudRate));
  EXPECT_TRUE(ProcessEventsUntil([&] { return Count("TIME OUT") == 1; }, kEventuallyMs))
      << "every write arms the time-out";
}

TEST_F(TransportTest, EveryWriteRestartsTheTimeOut) {
  // Five units make 2000 ms. The two waits of 1200 ms add up to 2400 ms, so a time-out counted
  // from the first write would fire within the second wait. Counted from the second write it has
  // about 800 ms left when that wait ends.
  ComTimeOutUnit = 400ms;
  ASSERT_TRUE(ComSend(peer.SlavePath(), "G1 X1", 5, kBaudRate));
  ProcessEventsFor(1200);
  ASSERT_TRUE(ComSend(peer.SlavePath(), "G1 X2", 5, kBaudRate));
  ProcessEventsFor(1200);
  EXPECT_EQ(Count("TIME OUT"), 0) << "the count begins anew at every write";
  EXPECT_TRUE(ProcessEventsUntil([&] { return Count("TIME OUT") == 1; }, kEventuallyMs));
}

TEST_F(TransportTest, VanishedDeviceClosesThePortAndIsReportedOnceWithoutBusyLoop) {
  ASSERT_TRUE(ComSend(peer.SlavePath(), "M105", 60, kBaudRate));
  // Closing the master end hangs up the slave, which is how an unplugged device looks to the
  // transport.
  peer.CloseMaster();
  ASSERT_TRUE(ProcessEventsUntil([&] { return Count(ComStatusDeviceLost) > 0; }, kEventuallyMs))
      << "an unplugged device is noticed at once, not after the 60 s reply time-out";

  // A notifier left active on a dead descriptor would fire without pause and use nearly all of the
  // wall time. Over the 500 ms watched here, about 250 ms of processor time is the limit.
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  ProcessEventsFor(500);
  const double cpuSeconds = ProcessCpuSeconds() - cpuStart;
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  EXPECT_EQ(Count(ComStatusDeviceLost), 1) << "the loss is reported once, not once per error signal";
  EXPECT_EQ(Count("TIME OUT"), 0) << "the closed port has no reply time-out left";
  EXPECT_NE(ComStatusDeviceLost.find("COM PORT CLOSE"), std::string::npos)
      << "the report reads as a disconnection to the reply interpreter";
  EXPECT_LT(cpuSeconds, 0.5 * wallSeconds) << "a vanished device must not keep the thread busy";
  EXPECT_FALSE(Open(peer)) << "the port is closed: the vanished device cannot be opened again";
}

// Takes bytes back out of the program's input queue the moment they arrive, before the program
// reads them: it is woken for data and reads none, as on a fresh connection to a board that resets
// while its port opens. Made before the program opens the port, so its notifier is served first.
class InputTakeBack {
 public:
  // A second descriptor on the same terminal, which has to be opened before the transport takes
  // the port exclusively. O_NOCTTY keeps the terminal from becoming the controlling terminal of
  // the test process.
  explicit InputTakeBack(const std::string& slavePath)
      : fd_(open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)),
        notifier_(fd_, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
      if (!armed_) return;
      // Disarmed before the flush, so one Arm takes back one arrival and later data reaches the
      // program. The flush works on the terminal's input queue, which all its descriptors share.
      armed_ = false;
      tcflush(fd_, TCIFLUSH);
    });
  }
  ~InputTakeBack() { close(fd_); }
  bool Valid() const { return fd_ >= 0; }
  void Arm() { armed_ = true; }
  bool Armed() const { return armed_; }

 private:
  // Must stay declared before notifier_, which is constructed from it.
  int fd_;
  QSocketNotifier notifier_;
  bool armed_ = false;
};

TEST_F(TransportTest, SingleReadErrorOfALiveDeviceIsNotALoss) {
  InputTakeBack takeBack(peer.SlavePath());
  ASSERT_TRUE(takeBack.Valid());
  ASSERT_TRUE(Open(peer));
  // Reaches the transport's own port object, which works only as long as the transport makes it a
  // descendant of the application object.
  auto* port = QCoreApplication::instance()->findChild<QSerialPort*>();
  ASSERT_NE(port, nullptr);
  int readErrors = 0;
  QObject::connect(port, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError error) {
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) ++readErrors;
  });

  // Armed only once the port is open and the error counter is connected, so the arrival taken back
  // is the one that is counted.
  takeBack.Arm();
  peer.Write("\n");
  ASSERT_TRUE(ProcessEventsUntil([&] { return readErrors > 0; }, kEventuallyMs))
      << "the peer must provoke a read of no bytes, which the port reports as an error";
  ProcessEventsFor(300);
  EXPECT_EQ(Count(ComStatusDeviceLost), 0) << "one read error of a device still present is ignored";

  // The take-back is disarmed by now, so these bytes stay in the queue and show that reading still
  // works.
  peer.Write("ok\n");
  EXPECT_TRUE(ProcessEventsUntil([&] { return ReceivedBytes().find("ok\n") != std::string::npos; }, kEventuallyMs))
      << "the port stays open and goes on reading";
  EXPECT_TRUE(ComIsOpen());
}

TEST_F(TransportTest, HandlerMayCloseThePortWhileMoreDataIsWaiting) {
  ASSERT_TRUE(Open(peer));
  deliveries.clear();
  int received = 0;
  ComEvent_v = [&](const std::string& text) {
    ++received;
    deliveries.push_back(text);
    ComClose();
  };
  // One delivery holds at most 10000 bytes, so at least 15000 are still to come when the handler
  // closes the port in its first call.
  peer.Write(std::string(25000, 'x'));
  ASSERT_TRUE(ProcessEventsUntil([&] { return received > 0; }, kEventuallyMs));
  ProcessEventsFor(300);
  EXPECT_EQ(received, 1) << "nothing is delivered for a port closed by the handler";
  EXPECT_TRUE(CanOpenElsewhere(peer.SlavePath()));
}

TEST_F(TransportTest, TimeOutHandlerMayOpenThePortAgain) {
  ComTimeOutUnit = 50ms;
  ComEvent_v = [&](const std::string& text) {
    deliveries.push_back(text);
    // The port is already closed when TIME OUT arrives, so the same name opens afresh. The nested
    // call reports "COM PORT OPEN" before the outer handler call returns, which is why the text is
    // stored first.
    if (text == "TIME OUT") ComSend(peer.SlavePath(), "", 60, kBaudRate);
  };
  ASSERT_TRUE(ComSend(peer.SlavePath(), "M105", 1, kBaudRate));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Count("COM PORT OPEN") == 1; }, kEventuallyMs));
  EXPECT_EQ(deliveries, (std::vector<std::string>{"TIME OUT", "COM PORT OPEN"}));

  // ReceivedBytes leaves out status texts, so the comparison holds although two statuses came
  // before the data.
  peer.Write("ok\n");
  EXPECT_TRUE(ProcessEventsUntil([&] { return ReceivedBytes() == "ok\n"; }, kEventuallyMs))
      << "the port reopened from inside the time-out handler delivers";
}

TEST_F(TransportTest, EventLoopInsideTheHandlerReceivesFurtherData) {
  ASSERT_TRUE(Open(peer));
  deliveries.clear();
  bool nestedSawMore = false;
  ComEvent_v = [&](const std::string& text) {
    deliveries.push_back(text);
    // Only the first delivery starts a nested wait. The second arrives inside that wait, and its
    // handler call must return at once for the wait to end.
    if (deliveries.size() != 1) return;
    // Written 50 ms later by a timer, so the data comes while the nested loop is running.
    QTimer::singleShot(50, [&] { peer.Write("ok\n"); });
    nestedSawMore = ProcessEventsUntil([&] { return deliveries.size() > 1; }, kEventuallyMs);
  };
  peer.Write("busy\n");
  // The outer limit is twice the inner one, because the handler may use up a full kEventuallyMs of
  // its own. `nestedSawMore` tells a reply received inside the handler from one that came only
  // after it returned.
  ASSERT_TRUE(ProcessEventsUntil([&] { return deliveries.size() > 1; }, 2 * kEventuallyMs));
  EXPECT_TRUE(nestedSawMore) << "a wait inside the handler must still receive replies";
  EXPECT_EQ(ReceivedBytes(), "busy\nok\n");
}

// The device's own write and QSerialPort's (the Windows build's path, chosen here by the switch) put
// the same lines on the line, whole and in order.
class TransportWritePathTest : public TransportTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    // TearDown also runs after a failed assertion, so the switch never leaks into the tests that
    // follow in the same process.
    qunsetenv(ComWritePathVariable);
    TransportTest::TearDown();
  }
};

TEST_P(TransportWritePathTest, LinesArriveWholeAndInOrder) {
  const bool throughQt = GetParam();
  if (throughQt) qputenv(ComWritePathVariable, "qserialport");
  // Makes sure the switch has worked; otherwise both parameters could pass over the same write
  // path.
  EXPECT_EQ(ComWritesThroughQt(), throughQt);
  ASSERT_TRUE(Open(peer));
  // Bursts of lines, as a print sends them between acknowledgements, read as the printer reads them.
  constexpr int kBursts = 50;
  // The 50 bursts of 8 lines number the lines N0 to N399, so a lost, repeated or swapped line
  // shows at once. With its padding a line has at most 72 bytes, CR LF included, and a burst at
  // most 576. Each burst is read before the next is sent, which keeps the unread data that small.
  constexpr int kBurstLines = 8;
  const std::string padding(60, 'X');
  const auto line = [&](int n) { return "N" + std::to_string(n) + " M117 " + padding; };
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int i = 0; i < kBurstLines; ++i) ASSERT_TRUE(ComSend(peer.SlavePath(), line(burst * kBurstLines + i), 60, kBaudRate));
    for (int i = 0; i < kBurstLines; ++i) ASSERT_EQ(peer.NextLine(kEventuallyMs), line(burst * kBurstLines + i));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TransportWritePathTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "QSerialPort" : "Direct");
                         });

// ComEvent_v is set by PrinterConnect before any send; a send without it is a programming error
// that ends the program at once instead of throwing into the event loop.
TEST(TransportDeathTest, SendingWithoutAHandlerEndsTheProgram) {
  // This style runs the test program anew for the death test instead of going on in a forked copy,
  // which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PtyPeer peer;
  ComEvent_v = nullptr;
  // The last argument is a pattern looked for in the error output, so the message that ends the
  // program must name ComEvent_v.
  EXPECT_DEATH(ComSend(peer.SlavePath(), "M105", 60, kBaudRate), "ComEvent_v");
}

}  // namespace
