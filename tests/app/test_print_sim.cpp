// Printing to the virtual printer with the faults it can be asked for: corrupted bytes, a missing
// "ok" after a resend request, a restart at a line, a pause asked for by the printer's own display.
#include <QTemporaryDir>

#include "app_fixture.h"
#include "link/connect.h"
#include "link/print_job.h"

namespace {

constexpr int kPrintMs = 120000;

class SimPrint : public AppFixture {
 protected:
  // Connects to a virtual printer started with `options`.
  void StartPrinter(const QStringList& options) {
    sim_ = std::make_unique<VirtualPrinter>(options + QStringList{"--time-scale", "100"});
    ASSERT_FALSE(sim_->Port().isEmpty());
    ConnectTo(sim_->Port());
    ASSERT_TRUE(WaitOnline());
  }

  void PrintToTheEnd(TPrintJob& job) {
    ASSERT_TRUE(job.Start()) << job.EndReason();
    ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }, kPrintMs));
    ASSERT_EQ(job.State(), TPrintState::kFinished) << job.EndReason() << "\n"
                                                   << TerminalLines().join('\n').toStdString();
  }

  void ExpectWhereTheFileLeads(const TPrintFile& file) {
    const TFileModes end = file.ModesBefore(file.Count());
    ASSERT_TRUE(SendGCodeWaitInTurn("M400", 30000));
    ASSERT_TRUE(SendGCodeWaitInTurn("M114", 5000));
    EXPECT_NEAR(CurrentPosition.X, end.x, 0.01);
    EXPECT_NEAR(CurrentPosition.Y, end.y, 0.01);
    EXPECT_NEAR(CurrentPosition.Z, end.z, 0.01);
    EXPECT_NEAR(CurrentPosition.E, end.e, 0.01) << "no extrusion lost, none run twice";
  }

  QTemporaryDir dir_;
  std::unique_ptr<VirtualPrinter> sim_;
};

struct FaultCase {
  const char* name;
  QStringList options;
};

class SimPrintFaults : public SimPrint, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimPrintFaults, EndsWhereTheFileLeads) {
  ASSERT_NO_FATAL_FAILURE(StartPrinter(GetParam().options));
  const std::string path = WriteShortTower(dir_);
  TPrintJob job(path, TPrintFile::FromPath(path));
  PrintToTheEnd(job);
  ExpectWhereTheFileLeads(job.File());
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, SimPrintFaults,
    ::testing::Values(FaultCase{"OneLinePerOk", {"--command-slots", "4"}},
                      FaultCase{"AdvancedOk", {"--advanced-ok", "--command-slots", "4"}},
                      // one byte in 500 corrupted on the way in: resends, stale requests, nothing lost
                      FaultCase{"CorruptedBytes", {"--corrupt-every", "500"}},
                      FaultCase{"CorruptedBytesAdvancedOk", {"--corrupt-every", "500", "--advanced-ok"}},
                      // an old firmware's resend request without its "ok"
                      FaultCase{"NoOkAfterResend", {"--corrupt-every", "300", "--drop-ok-after-resend"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimPrint, RestartStopsThePrintWithItsLine) {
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
  ExpectWhereTheFileLeads(job.File());
}

}  // namespace
