// The reply interpreter: what each printer or transport line does to the online state, the labels,
// the pending command and the four printer-state records.
#include <QLabel>
#include <QLineEdit>

#include "app/printer/printer_reply.h"
#include "app_fixture.h"
#include "link/connect.h"

namespace {

const QColor kBlack{0, 0, 0};
const QColor kSilver{192, 192, 192};
const QColor kRed{255, 0, 0};

// The tests hand single lines straight to PrinterReply without a port and read the effects back
// from the shared state and the form's widgets. The last three open a pseudo-terminal instead,
// because they need a link that can be closed.
class PrinterReplyTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The interpreter keeps the pending command and the records between lines, so what one test
    // leaves behind would decide how the next one's lines are read. They are emptied after the
    // base set-up.
    PendingCommand.clear();
    StepsPerUnit = TGCode{};
    ProbeOffset = TGCode{};
    CurrentPosition = TGCode{};
    EndstopState = TGCode{};
  }

  QString OnlineLabel() { return Find<QLabel>("LabelPrinterOnline")->text(); }
  QColor OnlineLabelColour() { return Find<QLabel>("LabelPrinterOnline")->palette().color(QPalette::WindowText); }
  QString Temperature() { return Find<QLabel>("LabelTempHotEnd")->text(); }
};

struct ReplyRow {
  bool onlineBefore;
  const char* pending;
  const char* line;
  bool onlineAfter;
  const char* label;
  QColor labelColour;
  const char* pendingAfter;
  const char* temperature;  // LabelTempHotEnd afterwards ("0" is its start text)
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a row in listings and
// failures; without it the row would be dumped as raw bytes. It has to stay in the namespace of
// ReplyRow.
void PrintTo(const ReplyRow& row, std::ostream* os) { *os << '"' << row.line << "\" pending " << row.pending; }

class ReplyTableTest : public PrinterReplyTest, public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(ReplyTableTest, LineHasItsEffects) {
  const ReplyRow& row = GetParam();
  // The printer is taken online by a boot line instead of by setting PrinterOnline, so that the
  // label's text and colour change together with the flag.
  if (row.onlineBefore) PrinterReply("start");
  PendingCommand = row.pending;
  PrinterReply(row.line);
  EXPECT_EQ(PrinterOnline, row.onlineAfter) << "only start/echo bring the printer online, only link losses take it off";
  EXPECT_EQ(OnlineLabel(), QString::fromUtf8(row.label));
  EXPECT_EQ(OnlineLabelColour(), row.labelColour) << "each look of the online label has its colour";
  EXPECT_EQ(PendingCommand, row.pendingAfter) << "an acknowledgement empties the pending command, nothing else does";
  EXPECT_EQ(Temperature(), QString::fromUtf8(row.temperature)) << "the temperature shows only answers to M105";
  // The expected text loses its carriage return, so the row with "ok\r" looks for a plain "ok" in
  // the terminal. On an empty terminal value() gives an empty string, which fails the comparison
  // instead of reading outside the list.
  EXPECT_EQ(TerminalLines().value(TerminalLines().size() - 1), QString::fromLatin1(row.line).remove('\r'))
      << "every line is logged as one terminal line";
}

// Some rows differ in one thing to keep two effects apart. "ok T:210.0 /210.0" empties the pending
// command under M105 and under M114, but the label goes to 210 in the first case and stays at 0 in
// the second. "TIME OUT" takes the printer offline and yet leaves M114 pending: losing the link is
// no acknowledgement.
INSTANTIATE_TEST_SUITE_P(Lines, ReplyTableTest, ::testing::Values(
    // the firmware's boot line brings it online
    ReplyRow{false, "", "start", true, "Принтер подключен", kBlack, "", "0"},
    // an echo line with only lower-case words does too
    ReplyRow{false, "", "echo:busy: processing", true, "Принтер подключен", kBlack, "", "0"},
    // a plain acknowledgement empties the pending command
    ReplyRow{true, "M114", "ok", true, "Принтер подключен", kBlack, "", "0"},
    // "ok" with details acknowledges after the temperature is taken
    ReplyRow{true, "M105", "ok T:210.0 /210.0", true, "Принтер подключен", kBlack, "", "210"},
    // a temperature line without "ok" keeps the command pending; 209.4 rounds down
    ReplyRow{true, "M105", "T:209.4 /210.0 B:60.0 /60.0", true, "Принтер подключен", kBlack, "M105", "209"},
    // half a degree rounds up
    ReplyRow{true, "M105", "T:209.5 /210.0", true, "Принтер подключен", kBlack, "M105", "210"},
    // just below zero shows as 0, not -0
    ReplyRow{true, "M105", "T:-0.3 /0.0", true, "Принтер подключен", kBlack, "M105", "0"},
    // a temperature while another command is pending is not shown
    ReplyRow{true, "M114", "ok T:210.0 /210.0", true, "Принтер подключен", kBlack, "", "0"},
    // "ok" with a trailing carriage return is not an acknowledgement (the link strips it before)
    ReplyRow{true, "M114", "ok\r", true, "Принтер подключен", kBlack, "M114", "0"},
    // "okay" and "Ok" are no acknowledgements
    ReplyRow{true, "G28", "okay", true, "Принтер подключен", kBlack, "G28", "0"},
    ReplyRow{true, "G28", "Ok", true, "Принтер подключен", kBlack, "G28", "0"},
    // the transport's reply time-out takes the printer offline
    ReplyRow{true, "M114", "TIME OUT", false, "Принтер отключен", kSilver, "M114", "0"},
    // a closed or vanished port does too
    ReplyRow{true, "", "COM PORT CLOSE", false, "Принтер отключен", kSilver, "", "0"},
    // the transport's open reports change nothing
    ReplyRow{false, "", "COM PORT OPEN", false, "Принтер отключен", kSilver, "", "0"},
    ReplyRow{true, "", "NO OPEN COM PORT", true, "Принтер подключен", kBlack, "", "0"},
    // substring tests are case-sensitive
    ReplyRow{false, "", "START", false, "Принтер отключен", kSilver, "", "0"},
    // an acknowledgement or a firmware report needs an open port to bring the printer online
    ReplyRow{false, "M115", "ok", false, "Принтер отключен", kSilver, "", "0"},
    ReplyRow{false, "M115", "FIRMWARE_NAME:Marlin 2.1.2", false, "Принтер отключен", kSilver, "M115", "0"}));

TEST_F(PrinterReplyTest, SettingsReportsFillTheirRecordsWhateverIsPending) {
  // A temperature query is pending on purpose: the reports are recognised by their own M92 and
  // M851, not by the command that is waiting.
  PendingCommand = "M105";
  PrinterReply("echo:  M92 X80.00 Y80.00 Z400.00 E93.00");
  PrinterReply("echo:  M851 X0.00 Y0.00 Z-1.50");
  EXPECT_TRUE(StepsPerUnit.HasE);
  EXPECT_DOUBLE_EQ(StepsPerUnit.E, 93.0) << "an M92 report fills the steps per unit";
  EXPECT_DOUBLE_EQ(StepsPerUnit.Z, 400.0);
  EXPECT_TRUE(ProbeOffset.HasZ);
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.5) << "an M851 report fills the probe offset";
  EXPECT_TRUE(PrinterOnline) << "the echo of the reports also brings the printer online";

  PrinterReply("M851 Z-2.25");
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -2.25) << "a later report replaces the earlier one";

  PrinterReply("TIME OUT");
  EXPECT_FALSE(StepsPerUnit.HasE) << "the reported settings are forgotten when the link goes down";
  EXPECT_TRUE(StepsPerUnit.Code.empty());
  EXPECT_FALSE(ProbeOffset.HasZ);
}

TEST_F(PrinterReplyTest, PositionAnswerFillsCurrentPositionUntilAcknowledged) {
  PendingCommand = "M114";
  // X, Y and Z occur twice in this answer, first in millimetres and after Count in motor steps.
  // The record has to hold the first set, so X is 10 and not 800.
  PrinterReply("X:10.00 Y:20.00 Z:5.00 E:0.00 Count X:800 Y:1600 Z:2000");
  PrinterReply("ok");
  // Nothing is pending by now, so the line must not be parsed as an answer to M114; parsing it
  // would clear the flags checked below.
  PrinterReply("");
  EXPECT_TRUE(CurrentPosition.HasX && CurrentPosition.HasY && CurrentPosition.HasZ);
  EXPECT_DOUBLE_EQ(CurrentPosition.X, 10.0);
  EXPECT_DOUBLE_EQ(CurrentPosition.Y, 20.0);
  EXPECT_DOUBLE_EQ(CurrentPosition.Z, 5.0) << "the empty line after the ok leaves the position alone";
  EXPECT_TRUE(PendingCommand.empty());
}

TEST_F(PrinterReplyTest, AcknowledgementDetailsLeaveTheRecordsAlone) {
  PendingCommand = "M114";
  PrinterReply("X:10.00 Y:20.00 Z:0.30 E:0.00 Count X:800 Y:1600 Z:120");
  // This line arrives while M114 is still pending and has letters followed by numbers, but none
  // for an axis. Parsed like a position, it would leave CurrentPosition without flags.
  PrinterReply("ok P15 B3");
  EXPECT_TRUE(PendingCommand.empty()) << "an ok with the planner's state acknowledges";
  EXPECT_TRUE(CurrentPosition.HasZ) << "the planner's state after a position answer is no position";
  EXPECT_DOUBLE_EQ(CurrentPosition.Z, 0.3);

  PendingCommand = "G28";
  PrinterReply("ok N12 X0.00 Y0.00 Z1.50");
  EXPECT_TRUE(CurrentPosition.HasZ) << "an ok that carries coordinates still gives the position";
  EXPECT_DOUBLE_EQ(CurrentPosition.Z, 1.5);

  // The record starts empty, so a filled Code afterwards could come from the next line alone,
  // which names M92 but has no axis value.
  StepsPerUnit = TGCode{};
  PrinterReply("ok M92 P15 B3");
  EXPECT_TRUE(StepsPerUnit.Code.empty()) << "an ok without axis values fills no settings record";
}

TEST_F(PrinterReplyTest, FeedRateLimitsReportFillsItsRecordUntilTheLinkGoesDown) {
  PrinterReply("echo:  M203 X300.00 Y300.00 Z5.00 E25.00");
  EXPECT_TRUE(MaxFeedRate.HasX && MaxFeedRate.HasY && MaxFeedRate.HasZ && MaxFeedRate.HasE);
  EXPECT_DOUBLE_EQ(MaxFeedRate.Z, 5.0);
  EXPECT_DOUBLE_EQ(MaxFeedRate.E, 25.0);
  PrinterReply("COM PORT CLOSE");
  EXPECT_FALSE(MaxFeedRate.HasX) << "the limits are forgotten with the other reported settings";
}

TEST_F(PrinterReplyTest, EveryLineWhileHomingOverwritesThePosition) {
  // With G28 pending a line is parsed into CurrentPosition whether or not it is a position. The
  // first gives Z 3 with its flag; the second has no axis values, so the flags go while the number
  // 3 remains. Readers of the record must therefore look at HasX, HasY and HasZ before the values.
  PendingCommand = "G28";
  PrinterReply("X:1.00 Y:2.00 Z:3.00");
  PrinterReply("echo:busy: processing");
  EXPECT_TRUE(CurrentPosition.Code.empty());
  EXPECT_FALSE(CurrentPosition.HasX || CurrentPosition.HasY || CurrentPosition.HasZ)
      << "a busy line while homing leaves the record without flags";
  EXPECT_DOUBLE_EQ(CurrentPosition.Z, 3.0) << "values stay, only the flags say they do not count";
}

TEST_F(PrinterReplyTest, EndstopReportsSetFlagsOnlyWhileM119IsPending) {
  PrinterReply("x_min: TRIGGERED");
  EXPECT_FALSE(EndstopState.HasX) << "without a pending M119 an endstop line changes nothing";

  PendingCommand = "M119";
  PrinterReply("Reporting endstop status");
  PrinterReply("x_min: open");
  EXPECT_FALSE(EndstopState.HasX) << "an open endstop sets nothing";
  // Y and Z are triggered before X to show that a line sets the flag of its own axis and leaves
  // alone those set by earlier lines of the answer.
  PrinterReply("y_min: TRIGGERED");
  PrinterReply("z_min: TRIGGERED");
  EXPECT_FALSE(EndstopState.HasX);
  EXPECT_TRUE(EndstopState.HasY);
  EXPECT_TRUE(EndstopState.HasZ);
  PrinterReply("x_min: TRIGGERED");
  PrinterReply("ok");
  EXPECT_TRUE(EndstopState.HasX);
  EXPECT_TRUE(PendingCommand.empty());
}

TEST_F(PrinterReplyTest, ColdExtrusionAsksForHeat) {
  PrinterReply("echo: cold extrusion prevented");
  EXPECT_EQ(NoticeText(), QStringLiteral("Включите нагрев сопла"));
  EXPECT_TRUE(PrinterOnline) << "the warning does not change the link";
}

TEST_F(PrinterReplyTest, LinkLossClearsTheHeatingColour) {
  auto* heating = Find<QLineEdit>("TDBEditTempHotEnd");
  // The test paints the field red itself, so no heating command is needed. The palette is copied,
  // changed and set again because palette() gives a constant reference.
  QPalette red = heating->palette();
  red.setColor(QPalette::Base, Qt::red);
  heating->setPalette(red);
  PrinterReply("TIME OUT");
  EXPECT_EQ(heating->palette().color(QPalette::Base), QColor(Qt::white))
      << "with the link gone the heating indicator is cleared";
}

TEST_F(PrinterReplyTest, PrinterErrorDisconnectsAndTurnsTheLabelRed) {
  PtyPeer printer;
  ConnectTo(printer.SlavePath());
  printer.Write("start\n");
  ASSERT_TRUE(WaitOnline());
  // The line starts with echo, which otherwise brings the printer online; the error in it has to
  // win.
  printer.Write("echo:halting Error:Printer halted. kill() called!\n");
  ASSERT_TRUE(WaitUntil([] { return !PrinterOnline; }));
  EXPECT_TRUE(PrinterPortName.empty()) << "the error runs the disconnect";
  EXPECT_EQ(OnlineLabel(), QStringLiteral("Ошибка принтера, переподключитесь."));
  // The disconnect alone would give the silver offline look, so the red one must be set after it.
  EXPECT_EQ(OnlineLabelColour(), kRed) << "the error look replaces the offline look";
  EXPECT_EQ(NoticeText(), QStringLiteral("Принтер отключен."));
  const QStringList lines = TerminalLines();
  const qsizetype error = lines.indexOf(QStringLiteral("echo:halting Error:Printer halted. kill() called!"));
  // indexOf gives -1 for a missing line, and the check below would then compare the terminal's
  // first line.
  ASSERT_GE(error, 0);
  EXPECT_EQ(lines.value(error + 1), QStringLiteral("COM PORT CLOSE")) << "the disconnect is logged after the error";
}

TEST_F(PrinterReplyTest, ProtocolErrorsAndAMissingEepromKeepThePrinterConnected) {
  PtyPeer printer;
  ConnectTo(printer.SlavePath());
  printer.Write("start\n");
  ASSERT_TRUE(WaitOnline());
  // The three numbering errors come with the Resend and ok of a normal retransmission. The
  // notification has the word Error at its end, so a plain search for that word would wrongly
  // disconnect the printer.
  printer.Write(
      "Error:checksum mismatch, Last Line: 4\nResend: 5\nok\n"
      "Error:Line Number is not Last Line Number+1, Last Line: 4\nResend: 5\nok\n"
      "Error:No Checksum with line number, Last Line: 4\nResend: 5\nok\n"
      // Marlin with host prompts greets with this after a firmware update or an erased EEPROM.
      "//action:notification EEPROM Version Error\n");
  ASSERT_TRUE(WaitForTerminalLine(QStringLiteral("Error:No Checksum with line number, Last Line: 4")));
  printer.Write("Error:EEPROM disabled\n");
  ASSERT_TRUE(WaitForTerminalLine(QStringLiteral("Error:EEPROM disabled")));
  // A disconnect that must not happen cannot be waited for, so the link gets 100 ms to show one
  // before the checks.
  WaitFor(100);
  EXPECT_TRUE(PrinterOnline)
      << "the numbered stream's errors, a host notification and a board without EEPROM are no broken printer";
  EXPECT_FALSE(PrinterPortName.empty());
  EXPECT_TRUE(NoticeText().contains(QStringLiteral("нет ЕЕПРОМ"))) << NoticeText().toStdString();
}

TEST_F(PrinterReplyTest, VanishedDeviceTakesThePrinterOffline) {
  PtyPeer printer;
  ConnectTo(printer.SlavePath());
  printer.Write("start\n");
  ASSERT_TRUE(WaitOnline());
  // Closing the master side stands in for an unplugged cable: the printer sends no line about it,
  // so the loss has to be noticed from the port itself.
  printer.CloseMaster();
  ASSERT_TRUE(WaitUntil([] { return !PrinterOnline; })) << "an unplugged printer goes offline at once";
  EXPECT_EQ(OnlineLabel(), QStringLiteral("Принтер отключен"));
  EXPECT_EQ(OnlineLabelColour(), kSilver);
}

}  // namespace
