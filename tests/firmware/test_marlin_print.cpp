// Printing a file over the link to the real firmware: a small tower written by the program's own
// rewriter ends with the firmware where the file leads it, over the serial line or through a network
// bridge; a pause parks and a resume comes back; a cancel leaves the heaters off.
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/panels/print_panel.h"
#include "link/connect.h"
#include "link/print_job.h"
#include "marlin_fixture.h"
#include "support/tcp_bridge.h"

namespace {

// Streams small G-code files to the firmware through TPrintJob and judges each run by the job's
// state, the recorded traffic and, for prints that finish, the head's final position. Each test
// connects, starts a job that is also shown on the panel, and waits for a state while events go
// on. The position is asked for only after the job has finished, because asking sends commands of
// its own.
constexpr int kPrintMs = 120000;

class MarlinPrint : public FirmwareTest {
 protected:
  // The panel gets a plain pointer while the caller owns the job, so the returned pointer has to
  // be kept through the test. A refused start is recorded as a failure, but the job is still
  // returned.
  std::unique_ptr<TPrintJob> StartPrint(const std::string& path) {
    auto job = std::make_unique<TPrintJob>(path, TPrintFile::FromPath(path));
    panel_.SetJob(job.get());
    EXPECT_TRUE(job->Start()) << job->EndReason();
    return job;
  }

  bool WaitForState(const TPrintJob& job, TPrintState state, int timeoutMs = kPrintMs) {
    // The wait also ends once the job is no longer active, so a failed print does not use up the
    // whole timeout. The second comparison then tells the wanted state from another ending:
    // waiting for kPaused on a job that got cancelled gives false.
    return WaitUntil([&] { return job.State() == state || !job.Active(); }, timeoutMs) &&
           job.State() == state;
  }

  // Where the firmware's carriage is once its moves are done.
  TGCode FirmwarePosition() {
    // M400 is answered only when the queued moves are done; without it M114 could report a place
    // the head is just passing.
    EXPECT_TRUE(SendGCodeWaitInTurn("M400", 30000));
    EXPECT_TRUE(SendGCodeWaitInTurn("M114", 5000));
    return CurrentPosition;
  }

  void ExpectWhereTheFileLeads(const TPrintFile& file) {
    // The modes before line Count(), one past the last index, are those left after the whole file
    // has run.
    const TFileModes end = file.ModesBefore(file.Count());
    const TGCode at = FirmwarePosition();
    EXPECT_NEAR(at.X, end.x, 0.01) << "the firmware's X is the file's last";
    EXPECT_NEAR(at.Y, end.y, 0.01);
    EXPECT_NEAR(at.Z, end.z, 0.01);
    EXPECT_NEAR(at.E, end.e, 0.01) << "every extrusion ran once";
  }

  QTemporaryDir dir_;
  TPrintPanel panel_;
};

TEST_F(MarlinPrint, PrintsTheTowerToWhereTheFileLeads) {
  ASSERT_TRUE(ConnectOnline());
  const std::string path = WriteShortTower(dir_);
  auto job = StartPrint(path);
  EXPECT_EQ(LongRunName(), "печать") << "the print holds the printer";
  TypeCommand(QStringLiteral("M31"));
  ASSERT_TRUE(WaitForState(*job, TPrintState::kFinished)) << job->EndReason() << TerminalText();
  // Reaching kFinished alone would not show that each line was counted.
  EXPECT_EQ(job->Progress().linesDone, job->File().Count());
  EXPECT_TRUE(LongRunName().empty());
  // The stream's lines and their plain "ok"s are counted on the panel, not written one by one; the
  // "ok" of the auto-report's end (M155 S0) comes after the print.
  const QStringList shown = TerminalLines();
  EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](const QString& l) { return l.startsWith('N'); }))
      << TerminalText();
  // The count takes whole entries equal to "ok", so temperature answers such as "ok T:..." do not
  // add to it.
  EXPECT_LE(shown.count(QStringLiteral("ok")), 1) << TerminalText();
  ExpectWhereTheFileLeads(job->File());
  const QStringList sent = printer->HostLines();
  // The number after the star is the XOR of the bytes before it. In "N0 M110 N0" the pairs of N, 1
  // and space cancel out, leaving M (77) and one 0 (48), and 77 XOR 48 is 125.
  EXPECT_TRUE(sent.contains(QStringLiteral("N0 M110 N0*125")))
      << "the stream starts by setting the line number";
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const QString& l) {
    // The leading space and the closing star match only a line with a number before the command
    // and a checksum after it.
    return l.contains(" M106 S191*");
  })) << "the tower's levels went out framed";
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const QString& l) {
    return l.contains(QRegularExpression(QStringLiteral("^N[0-9]+ M31\\*")));
  })) << "a command typed during the print is framed between the file's lines";
  EXPECT_TRUE(PrinterOnline);
}

TEST_F(MarlinPrint, ALineCorruptedOnTheWayIsSentAgainAndRunsOnce) {
  // One byte in about 500 of what the program sends arrives changed, as on a noisy USB cable.
  printer = std::make_unique<MarlinPrinter>(QStringList{"--fresh", "--stored-defaults", "--reset-on-open",
                                                        "--corrupt-every", "500", "--seed", "5"});
  ASSERT_FALSE(printer->Port().isEmpty());
  ASSERT_TRUE(ConnectOnline());
  const std::string path = WriteShortTower(dir_);
  auto job = StartPrint(path);
  ASSERT_TRUE(WaitForState(*job, TPrintState::kFinished)) << job->EndReason() << TerminalText();
  const QStringList answers = printer->FirmwareLines();
  // Without this check a run in which no byte was hit would pass too, and prove nothing about
  // recovery.
  EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [](const QString& l) {
    return l.startsWith("Resend:");
  })) << "the corruption was caught by the firmware's checksum";
  EXPECT_TRUE(PrinterOnline) << "the stream's own errors do not disconnect";
  ExpectWhereTheFileLeads(job->File());
}

TEST_F(MarlinPrint, PrintsOverTheNetworkThroughABridgeWithCorruptedBytes) {
  // The board behind a WiFi module's raw TCP stream, its serial side noisy.
  printer = std::make_unique<MarlinPrinter>(QStringList{"--fresh", "--stored-defaults", "--reset-on-open",
                                                        "--corrupt-every", "500", "--seed", "7"});
  ASSERT_FALSE(printer->Port().isEmpty());
  // Declared before the job, so the bridge is destroyed after it and the link stays up for as long
  // as the job exists.
  TcpBridge bridge(printer->Port(), TcpBridge::Mode::kRaw);
  ASSERT_FALSE(bridge.Address().isEmpty()) << "the bridge did not start";
  ConnectTo(bridge.Address());
  ASSERT_TRUE(WaitOnline(kPrintMs)) << TerminalText();
  const std::string path = WriteShortTower(dir_);
  auto job = StartPrint(path);
  ASSERT_TRUE(WaitForState(*job, TPrintState::kFinished)) << job->EndReason() << TerminalText();
  EXPECT_EQ(job->Progress().linesDone, job->File().Count());
  ExpectWhereTheFileLeads(job->File());
}

TEST_F(MarlinPrint, PauseParksAndResumeEndsWhereTheFileLeads) {
  ASSERT_TRUE(ConnectOnline());
  const std::string path = WriteShortTower(dir_);
  auto job = StartPrint(path);
  // Half-way leaves file lines on both sides of the pause, so the end position depends on the
  // resume as well.
  ASSERT_TRUE(WaitUntil([&] { return job->Progress().linesDone >= job->File().Count() / 2; }, kPrintMs));
  panel_.findChild<QPushButton*>(QStringLiteral("ButtonPrintPause"))->click();
  ASSERT_TRUE(WaitForState(*job, TPrintState::kPaused)) << job->EndReason();
  // Read only after kPaused is reached, since lines already under way at the click may still be
  // counted until then.
  const size_t pausedAt = job->Progress().linesDone;
  // One button serves both ways; its text tells that the next click resumes.
  QPushButton* resume = panel_.findChild<QPushButton*>(QStringLiteral("ButtonPrintPause"));
  EXPECT_EQ(resume->text(), QStringLiteral("Продолжить"));
  // Gives a stray line time to go out; comparing at once would prove little.
  WaitFor(1500);
  EXPECT_EQ(job->Progress().linesDone, pausedAt) << "no file line goes out while paused";
  const QStringList parked = printer->HostLines();
  EXPECT_TRUE(std::any_of(parked.begin(), parked.end(), [](const QString& l) {
    return l.contains(" G1 E-1 F2100*");
  })) << "the pause retracts";
  resume->click();
  ASSERT_TRUE(WaitForState(*job, TPrintState::kFinished)) << job->EndReason() << TerminalText();
  ExpectWhereTheFileLeads(job->File());
}

TEST_F(MarlinPrint, CancelLeavesTheHeatersOff) {
  ASSERT_TRUE(ConnectOnline());
  QFile source(QString::fromStdString(WriteShortTower(dir_)));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const std::string path = dir_.filePath(QStringLiteral("heated.gcode")).toStdString();
  QFile heated(QString::fromStdString(path));
  ASSERT_TRUE(heated.open(QIODevice::WriteOnly));
  // M140 and M104 set targets without waiting for them, so the tower's lines follow at once while
  // both heaters have something to be switched off from.
  heated.write("M140 S40\nM104 S60\n" + source.readAll());
  // Closing flushes the text to disk before the job reads the file by its path.
  heated.close();
  auto job = StartPrint(path);
  // The two heating lines come first in the file, so fifteen lines done means that both targets
  // were set.
  ASSERT_TRUE(WaitUntil([&] { return job->Progress().linesDone >= 15; }, kPrintMs));
  panel_.findChild<QPushButton*>(QStringLiteral("ButtonPrintCancel"))->click();
  ASSERT_TRUE(WaitForState(*job, TPrintState::kCancelled)) << job->EndReason();
  EXPECT_TRUE(QString::fromStdString(job->EndReason()).contains(QStringLiteral("высота")))
      << job->EndReason();
  EXPECT_LT(job->Progress().linesDone, job->File().Count());
  ASSERT_TRUE(SendGCode("M105"));
  // The temperatures may be anything but both targets must be zero: "ok T:58.20 /0.00 B:39.75
  // /0.00" matches, "ok T:58.20 /60.00 B:39.75 /0.00" does not.
  const QRegularExpression heatersOff(QStringLiteral("^ok T:[0-9.]+ /0\\.00 B:[0-9.]+ /0\\.00"));
  EXPECT_TRUE(WaitUntil([&] {
    const QStringList shown = TerminalLines();
    return std::any_of(shown.begin(), shown.end(), [&](const QString& l) { return l.contains(heatersOff); });
  })) << "both heater targets are 0 after a cancel"
      << TerminalText();
  EXPECT_TRUE(printer->HostLines().contains(QStringLiteral("M108"))) << "a heating wait is ended first";
}

}  // namespace
