/*
 * Runs the simulator as a child process and gives every window test a window built from one
 * settings path. SetUp resets the link's globals before it creates the window; TearDown drops the
 * link and closes the notice before it destroys the window. The restart helpers go through the
 * same creation step, so the settings file carries state from one window to the next. The readers
 * of terminal and notice look at the live widgets and poll with WaitUntil where a result arrives
 * later.
 */
#include "app_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "app/desk/terminal.h"
#include "link/connect.h"
#include "tools/setting_tower.h"
#include "ui/popup.h"
#include "ui/settings.h"

namespace {

// How long the end of a test waits for a closing notice to go.
constexpr int kNoticeGoneMs = 100;
constexpr int kSimStartMs = 10000;
constexpr int kSimStopMs = 5000;

}  // namespace

VirtualPrinter::VirtualPrinter(const QStringList& arguments) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral(PRINTCAL_SIM_PATH), arguments);
  if (!process_.waitForStarted(kSimStartMs)) return;
  QDeadlineTimer deadline(kSimStartMs);
  // Output may arrive in pieces, so the loop waits until a whole line is there or the deadline has
  // passed.
  while (!process_.canReadLine() && !deadline.hasExpired()) {
    // Qt takes -1 as "wait for ever"; the floor of 1 ms keeps the wait finite and positive.
    process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
  if (process_.canReadLine()) port_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
}

VirtualPrinter::~VirtualPrinter() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(kSimStopMs)) {
    process_.kill();
    process_.waitForFinished(kSimStopMs);
  }
}

void AppFixture::SetUp() {
  ASSERT_TRUE(settingsDir_.isValid());
  ForgetPrinterState();
  CreateForm();
}

void AppFixture::TearDown() {
  DropLink();
  ClosePopUpMsg();
  form_.reset();
  // Cleared after the window is gone, so that a handler set during this test does not reach the
  // next one.
  PrinterLineHandler = nullptr;
  WaitUntil([] { return PopUpWindow() == nullptr; }, kNoticeGoneMs);
}

void AppFixture::ForgetPrinterState() {
  // The link keeps what the printer reported in globals; an earlier test's reports must not count.
  StepsPerUnit = TGCode{};
  ProbeOffset = TGCode{};
  TickCountOffsetMs = 0;
  CurrentPosition = TGCode{};
  EndstopState = TGCode{};
  PendingCommand.clear();
  PrinterOnline = false;
  TerminalLogEnabled = true;
}

void AppFixture::CreateForm() {
  form_ = std::make_unique<TForm1>(SettingsPath());
  form_->show();
  WaitUntil([this] { return form_->isVisible(); });
}

void AppFixture::CloseProgram() {
  if (form_) form_->close();
}

void AppFixture::RestartProgram() {
  CloseProgram();
  StartProgramAgain();
}

void AppFixture::StartProgramAgain() {
  DropLink();
  // Without this reset, the assignment in CreateForm would build the new window while the old one
  // still exists.
  form_.reset();
  CreateForm();
}

void AppFixture::ForgetSettings() { QFile::remove(SettingsPath()); }

QString AppFixture::SettingsPath() const { return settingsDir_.filePath(QStringLiteral("printcal.ini")); }

QStringList AppFixture::TerminalLines() {
  form_->Terminal->Flush();
  QStringList lines;
  const QPlainTextEdit* memo = form_->findChild<QPlainTextEdit*>(QStringLiteral("MemoTerminal"));
  // An empty document still has one empty block; HasLines tells "nothing logged" from "one empty
  // line logged".
  if (!form_->Terminal->HasLines()) return lines;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    lines.append(block.text());
  }
  return lines;
}

bool AppFixture::WaitForTerminalLine(const QString& line, int timeoutMs) {
  return WaitUntil([&] { return TerminalLines().contains(line); }, timeoutMs);
}

void AppFixture::ConnectTo(const QString& port) {
  Find<QLineEdit>("TDBEditComPort")->setText(port);
  Form().Connection->ButtonConnectClick();
}

bool AppFixture::WaitOnline(int timeoutMs) {
  return WaitUntil([] { return PrinterOnline; }, timeoutMs);
}

void AppFixture::DropLink() {
  PrinterDisconnect();
  PendingCommand.clear();
}

QString AppFixture::NoticeText() {
  const TForm1000* notice = PopUpWindow();
  if (notice == nullptr || !notice->isVisible()) return QString();
  return notice->Text().trimmed();
}

void AppFixture::CloseNotice() { ClosePopUpMsg(); }

// The fields give the five fan values 100, 75, 50, 25 and 0, and the file name repeats both bounds
// and the step.
std::string WriteShortTower(const QTemporaryDir& folder) {
  const std::string output = folder.filePath(QStringLiteral("column_(fan_100-0-25).gcode")).toStdString();
  SettingTower tower;
  tower.setting = TowerSetting::kFan;
  tower.from = 100;
  tower.to = 0;
  tower.step = 25;
  tower.levelHeightMm = 1;
  SettingTowerRewriteFile(PRINTCAL_TEST_DATA "/print/short-column.gcode", output, tower);
  return output;
}
