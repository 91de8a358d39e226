// Printing to the virtual printer with the faults it can be asked for: corrupted bytes, a missing
// "ok" after a resend request, a restart at a line, a pause asked for by the printer's own display;
// and the same printer on the network, behind a real TCP bridge.
#include <QTemporaryDir>
#include <optional>

#include "app_fixture.h"
#include "link/connect.h"
#include "link/print_job.h"
#include "support/tcp_bridge.h"

namespace {

// An upper limit for a wait, not a duration: the waits that use it end as soon as their condition
// holds.
constexpr int kPrintMs = 120000;

class SimPrint : public AppFixture {
 protected:
  // Connects to a virtual printer started with `options`, through a bridge of that mode if one is given.
  void StartPrinter(const QStringList& options, std::optional<TcpBridge::Mode> bridge = std::nullopt) {
    sim_ = std::make_unique<VirtualPrinter>(options + QStringList{"--time-scale", "100"});
    ASSERT_FALSE(sim_->Port().isEmpty());
    // The bridge stands between the program and the virtual printer's port, so the program
    // connects to the bridge's network address and the printer itself is the same in both cases.
    if (bridge) {
      bridge_ = std::make_unique<TcpBridge>(sim_->Port(), *bridge);
      ASSERT_FALSE(bridge_->Address().isEmpty()) << "the bridge did not start";
      ConnectTo(bridge_->Address());
    } else {
      ConnectTo(sim_->Port());
    }
    ASSERT_TRUE(WaitOnline());
  }

  void PrintToTheEnd(TPrintJob& job) {
    ASSERT_TRUE(job.Start()) << job.EndReason();
    ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }, kPrintMs));
    // The terminal's log is added to the message because a protocol fault can seldom be understood
    // from the end reason alone.
    ASSERT_EQ(job.State(), TPrintState::kFinished) << job.EndReason() << "\n"
                                                   << TerminalLines().join('\n').toStdString();
  }

  void ExpectWhereTheFileLeads(const TPrintFile& file) {
    // Asking for the modes before line Count(), one past the last, gives the state after the whole
    // file.
    const TFileModes end = file.ModesBefore(file.Count());
    // M400 makes the firmware finish its queued moves. Without it M114 could be answered while the
    // head is still on its way.
    ASSERT_TRUE(SendGCodeWaitInTurn("M400", 30000));
    ASSERT_TRUE(SendGCodeWaitInTurn("M114", 5000));
    EXPECT_NEAR(CurrentPosition.X, end.x, 0.01);
    EXPECT_NEAR(CurrentPosition.Y, end.y, 0.01);
    EXPECT_NEAR(CurrentPosition.Z, end.z, 0.01);
    EXPECT_NEAR(CurrentPosition.E, end.e, 0.01) << "no extrusion lost, none run twice";
  }

  QTemporaryDir dir_;
  std::unique_ptr<VirtualPrinter> sim_;
  std::unique_ptr<TcpBridge> bridge_;
};

struct FaultCase {
  const char* name;
  QStringList options;
  // Left empty, the printer is reached directly by its port.
  std::optional<TcpBridge::Mode> bridge = std::nullopt;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimPrintFaults : public SimPrint, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimPrintFaults, EndsWhereTheFileLeads) {
  // A fatal assertion in a helper leaves only that helper. The wrapper ends the test as well, so
  // that no print starts without a printer.
  ASSERT_NO_FATAL_FAILURE(StartPrinter(GetParam().options, GetParam().bridge));
  const std::string path = WriteShortTower(dir_);
  TPrintJob job(path, TPrintFile::FromPath(path));
  PrintToTheEnd(job);
  ExpectWhereTheFileLeads(job.File());
}

// The first two cases run without corruption and differ only in the form of the ok. The last two
// repeat the corruption of the CorruptedBytes case over the network, so a failure there alone
// points to the connection and not to the resend logic.
INSTANTIATE_TEST_SUITE_P(
    Protocol, SimPrintFaults,
    ::testing::Values(FaultCase{"OneLinePerOk", {"--command-slots", "4"}},
                      FaultCase{"AdvancedOk", {"--advanced-ok", "--command-slots", "4"}},
                      // one byte in 500 corrupted on the way in: resends, stale requests, nothing lost
                      FaultCase{"CorruptedBytes", {"--corrupt-every", "500"}},
                      FaultCase{"CorruptedBytesAdvancedOk", {"--corrupt-every", "500", "--advanced-ok"}},
                      // an old firmware's resend request without its "ok"
                      FaultCase{"NoOkAfterResend", {"--corrupt-every", "300", "--drop-ok-after-resend"}},
                      // a printer on the network: a WiFi module's raw stream, a serial server in telnet mode
                      FaultCase{"CorruptedBytesOverTcp", {"--corrupt-every", "500"}, TcpBridge::Mode::kRaw},
                      FaultCase{"CorruptedBytesOverTelnet", {"--corrupt-every", "500"}, TcpBridge::Mode::kTelnet}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimPrint, BridgeVanishingMidPrintStopsThePrintAndNothingMoreGoesOut) {
  ASSERT_NO_FATAL_FAILURE(StartPrinter({}, TcpBridge::Mode::kRaw));
  const std::string path = WriteShortTower(dir_);
  TPrintJob job(path, TPrintFile::FromPath(path));
  ASSERT_TRUE(job.Start());
  // Twenty finished lines make sure the loss comes in the middle of the print. The tower must stay
  // long enough to be still running then, which the next check confirms.
  ASSERT_TRUE(WaitUntil([&] { return job.Progress().linesDone >= 20 || !job.Active(); }, kPrintMs));
  ASSERT_TRUE(job.Active()) << "the print is still running when the bridge goes";
  bridge_->Kill();
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }, 5000)) << "the loss is seen within seconds";
  EXPECT_EQ(job.State(), TPrintState::kFailed);
  EXPECT_NE(job.EndReason().find("связь с принтером потеряна"), std::string::npos) << job.EndReason();
  EXPECT_NE(job.EndReason().find("строка"), std::string::npos) << "the line reached is told";
  EXPECT_NE(job.EndReason().find("высота"), std::string::npos) << "and the height";
  EXPECT_FALSE(PrinterOnline);
  // Both counts are taken after the print has ended and compared a second later. An attempt to
  // reconnect would raise the number of opens even if it failed or was closed again, which
  // ComIsOpen alone would not show.
  const uint64_t opens = ComOpenCount();
  const size_t done = job.Progress().linesDone;
  WaitFor(1000);
  EXPECT_FALSE(ComIsOpen()) << "nothing tries to reach the printer again";
  EXPECT_EQ(ComOpenCount(), opens);
  EXPECT_EQ(job.Progress().linesDone, done);
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral("COM PORT CLOSE: сетевое соединение разорвано")))
      << TerminalLines().join('\n').toStdString();
}

TEST_F(SimPrint, RestartStopsThePrintWithItsLine) {
  // The printer restarts by itself while the port stays open, so the program has to learn of it
  // from what the printer sends and not from a lost connection.
  ASSERT_NO_FATAL_FAILURE(StartPrinter({"--restart-at-line", "20"}));
  const std::string path = WriteShortTower(dir_);
  TPrintJob job(path, TPrintFile::FromPath(path));
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }, kPrintMs));
  EXPECT_EQ(job.State(), TPrintState::kFailed);
  EXPECT_NE(job.EndReason().find("перезапустился"), std::string::npos) << job.EndReason();
}

TEST_F(SimPrint, PrintersPauseIsResumedByTheProgram) {
  ASSERT_NO_FATAL_FAILURE(StartPrinter({"--host-action", "12:pause"}));
  const std::string path = WriteShortTower(dir_);
  TPrintJob job(path, TPrintFile::FromPath(path));
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(WaitUntil([&] { return job.State() == TPrintState::kPaused || !job.Active(); }, kPrintMs));
  ASSERT_EQ(job.State(), TPrintState::kPaused) << job.EndReason();
  job.Resume();
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }, kPrintMs));
  EXPECT_EQ(job.State(), TPrintState::kFinished) << job.EndReason();
  // The pause moves the head away, so this also checks that the resume brought X, Y, Z and E back
  // before the remaining lines ran.
  ExpectWhereTheFileLeads(job.File());
}

}  // namespace
