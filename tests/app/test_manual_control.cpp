// The control desk against a printer on a pseudo-terminal: connect, disconnect, emergency stop,
// quick commands and typed commands.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app_fixture.h"
#include "link/connect.h"
#include "ui/command_history.h"

namespace {

// Drives the program's form through its widgets and checks the result from the printer's end of a
// pseudo-terminal, from the terminal log and from globals such as PrinterOnline, PrinterPortName
// and PendingCommand. ManualControlTest scripts the printer by hand, so a test goes online only
// after it has written a greeting or an answer. VirtualPrinterTest runs the same path against a
// simulated firmware that replies by itself. Checks that a line arrives wait up to a long limit,
// while checks for silence use up their whole window.
constexpr int kLineMs = 5000;
// Long enough for a wrongly written command to reach the printer.
constexpr int kQuietMs = 300;

class ManualControlTest : public AppFixture {
 protected:
  // Connects to the scripted printer and lets it greet, as a firmware does when its port opens.
  void ConnectOnline() {
    // The port has to be opened before the greeting is written, because the greeting is what
    // WaitOnline waits for. ASSERT_TRUE needs a void function, and its failure leaves only this
    // helper, not the calling test.
    ConnectTo(printer.SlavePath());
    printer.Write("start\n");
    ASSERT_TRUE(WaitOnline());
  }

  // Looks the widget up by name on each call, so no test carries a pointer across RestartProgram.
  QComboBox* Combo() { return Find<QComboBox>("ComboBoxGCodeSend"); }

  // Replaces the whole edit text and then clicks. Tests that read the notice or the list right
  // afterwards rely on the click running its handler before it returns.
  void TypeAndSend(const QString& text) {
    Combo()->setEditText(text);
    Find<QPushButton>("ButtontGCodeSend")->click();
  }

  // Status lines of the transport and the disconnect, in the order logged.
  QStringList PortLines() {
    // Greetings and echoed commands are dropped, so tests can compare the remaining sequence
    // exactly. The failure message does not start with "COM PORT" and is therefore matched as a
    // whole.
    QStringList ports;
    for (const QString& line : TerminalLines()) {
      if (line.startsWith(QStringLiteral("COM PORT")) || line == QStringLiteral("NO OPEN COM PORT")) ports << line;
    }
    return ports;
  }

  // Each test gets a fresh fixture and so its own pseudo-terminal. As a member of the derived
  // class it is destroyed before the destructor of AppFixture runs.
  PtyPeer printer;
};

// The 300 ms of silence end well before the 3 s after which a silent printer is asked for M115, so
// that question cannot disturb the check.
TEST_F(ManualControlTest, ConnectOpensThePortWithoutSendingAnything) {
  ConnectTo(printer.SlavePath());
  ASSERT_TRUE(WaitForTerminalLine(QStringLiteral("COM PORT OPEN")));
  EXPECT_FALSE(PrinterOnline) << "the printer is online only once it has said start or echo";
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер отключен"));
  EXPECT_FALSE(printer.NextLine(kQuietMs).has_value()) << "connecting sends nothing";
  printer.Write("start\n");
  EXPECT_TRUE(WaitOnline());
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер подключен"));
}

// Boards with native USB do not restart when the port opens and never say "start".
struct SilentPrinterCase {
  const char* name;
  const char* answer;  // to M115
};

class SilentPrinterTest : public ManualControlTest, public ::testing::WithParamInterface<SilentPrinterCase> {};

// The answer is registered before connecting so that it is ready when M115 arrives. The first 300
// ms must be quiet, the next 5000 ms cover the 3 s mark, and the last 4000 ms are longer than
// another 3 s period, so a repeated question would be caught.
TEST_P(SilentPrinterTest, IsAskedWhoItIsOnceAndGoesOnlineOnItsAnswer) {
  printer.Answer("M115", GetParam().answer);
  ConnectTo(printer.SlavePath());
  EXPECT_FALSE(printer.NextLine(kQuietMs).has_value()) << "nothing goes out at once";
  EXPECT_EQ(printer.NextLine(kLineMs), "M115") << "a printer silent for 3 s is asked who it is";
  EXPECT_TRUE(WaitOnline()) << "its answer shows it is there";
  EXPECT_TRUE(TerminalLines().contains(QStringLiteral(">M115"))) << "the question is shown like any command";

  TypeAndSend(QStringLiteral("M105"));
  EXPECT_EQ(printer.NextLine(kLineMs), "M105") << "typed commands are no longer refused";
  EXPECT_FALSE(printer.NextLine(4000).has_value()) << "the printer is asked once, not every 3 s";
}

// The generator turns each case name into the test name suffix, as in
// Answers/SilentPrinterTest.IsAskedWhoItIsOnceAndGoesOnlineOnItsAnswer/PlainOk. Names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, SilentPrinterTest,
    ::testing::Values(
        // Marlin's capability report.
        SilentPrinterCase{"FirmwareReport",
                          "FIRMWARE_NAME:Marlin bugfix-2.1.x (Jan  7 2023) SOURCE_CODE_URL:github.com/MarlinFirmware/Marlin "
                          "PROTOCOL_VERSION:1.0 MACHINE_TYPE:3D Printer EXTRUDER_COUNT:1\nCap:EEPROM:1\nok\n"},
        // Firmware that knows no M115 still acknowledges it.
        SilentPrinterCase{"PlainOk", "ok\n"}),
    [](const ::testing::TestParamInfo<SilentPrinterCase>& info) { return std::string(info.param.name); });

// The wait of 4000 ms has to stay longer than the 3 s delay of the question, or the test would
// pass without proving anything.
TEST_F(ManualControlTest, PrinterThatGreetsIsNotAskedWhoItIs) {
  ConnectOnline();
  EXPECT_FALSE(printer.NextLine(4000).has_value()) << "a printer that said start is left alone";
}

// The second click comes while the port is already open, so the log must hold the open message
// twice while the port name stays the same.
TEST_F(ManualControlTest, ConnectTwiceReportsTheOpenPortAgain) {
  ConnectTo(printer.SlavePath());
  Form().Connection->ButtonConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return PortLines().count(QStringLiteral("COM PORT OPEN")) == 2; }));
  EXPECT_EQ(PrinterPortName, printer.SlavePath());
}

TEST_F(ManualControlTest, PortThatDoesNotOpenIsReported) {
  ConnectTo(QStringLiteral("/dev/printcal-no-such-port"));
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral("NO OPEN COM PORT")));
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер отключен"));
  EXPECT_TRUE(PrinterPortName.empty());
}

// The speed is set before ConnectTo because the connect reads it. The faulty text has to stay in
// its field for the user to correct.
TEST_F(ManualControlTest, BadBaudRateIsFlaggedAndNothingOpens) {
  Find<QLineEdit>("TDBEditComSpeed")->setText(QStringLiteral("fast"));
  ConnectTo(printer.SlavePath());
  EXPECT_TRUE(PortLines().isEmpty()) << "no connection is attempted with a faulty baud rate";
  EXPECT_EQ(NoticeText(), QStringLiteral("Здесь должно быть целое число"));
  EXPECT_EQ(Find<QLineEdit>("TDBEditComSpeed")->text(), QStringLiteral("fast"));
}

// The list goes from M105, to still one entry after the repeat, to G28 X followed by M105.
// value_or("") turns a timeout into an empty string, which fails the comparison.
TEST_F(ManualControlTest, TypedCommandIsUpperCasedListedOnceAndSent) {
  ConnectOnline();
  TypeAndSend(QStringLiteral("m105"));
  EXPECT_EQ(printer.NextLine(kLineMs).value_or(""), "M105") << "typed commands go out upper-cased";
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("M105"));
  TypeAndSend(QStringLiteral("M105"));
  EXPECT_EQ(printer.NextLine(kLineMs).value_or(""), "M105") << "a listed command is sent again";
  TypeAndSend(QStringLiteral("g28 x"));
  EXPECT_EQ(printer.NextLine(kLineMs).value_or(""), "G28 X");
  ASSERT_EQ(Combo()->count(), 2) << "the list holds each command once";
  EXPECT_EQ(Combo()->itemText(0), QStringLiteral("G28 X")) << "the most recent command comes first";
  EXPECT_EQ(Combo()->itemText(1), QStringLiteral("M105"));
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral(">G28 X"))) << "sent commands are echoed in the terminal";
}

// In code page 1251 the six Cyrillic letters are six bytes, where UTF-8 would need twelve. The two
// trailing spaces must arrive as well.
TEST_F(ManualControlTest, TypedTextGoesOutAsTypedInCodePage1251) {
  ConnectOnline();
  TypeAndSend(QStringLiteral("m117 привет  "));
  const auto line = printer.NextLine(kLineMs);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "M117 \xcf\xd0\xc8\xc2\xc5\xd2  ") << "Cyrillic is upper-cased too, nothing is trimmed";
}

// Uses the Return key instead of the button, so this way of sending is covered too.
TEST_F(ManualControlTest, EmptyCommandSendsNothingAndSaysNothing) {
  ConnectOnline();
  PressKey(Combo(), Qt::Key_Return);
  EXPECT_FALSE(printer.NextLine(kQuietMs).has_value());
  EXPECT_TRUE(NoticeText().isEmpty());
  EXPECT_EQ(Combo()->count(), 0);
}

TEST_F(ManualControlTest, TypedCommandWhileOfflineIsListedButRefused) {
  TypeAndSend(QStringLiteral("m114"));
  EXPECT_EQ(NoticeText(), QStringLiteral("Подключитесь к принтеру."));
  EXPECT_EQ(Combo()->count(), 1) << "the command is upper-cased and listed before the refusal";
  EXPECT_EQ(Combo()->itemText(0), QStringLiteral("M114"));
}

TEST_F(ManualControlTest, TypedCommandsAreThereAfterARestart) {
  ConnectOnline();
  // The last entry repeats the first in another case: the list is M117 ГОТОВО, G28, M105 before
  // it, and M105 then moves to the front instead of being added again.
  for (const char* text : {"m105", "g28", "m117 готово", "M105"}) TypeAndSend(QString::fromUtf8(text));
  RestartProgram();

  QStringList listed;
  for (int i = 0; i < Combo()->count(); ++i) listed << Combo()->itemText(i);
  EXPECT_EQ(listed, (QStringList{"M105", "M117 ГОТОВО", "G28"})) << "most recent first, each once";
  QFile file(TCommandHistory::FileBeside(SettingsPath()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the history has a file of its own beside the settings";
  EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("M105\nM117 ГОТОВО\nG28\n")) << "in UTF-8";
  EXPECT_TRUE(Combo()->currentText().isEmpty()) << "the line itself starts empty";
  PressKey(Combo(), Qt::Key_Up);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("M105")) << "Up brings back the last command typed";
}

TEST_F(ManualControlTest, QuickCommandsSendTheirCodes) {
  ConnectOnline();
  Find<QPushButton>("ButtonCurrentPosition")->click();
  EXPECT_EQ(printer.NextLine(kLineMs).value_or(""), "M114");
  Find<QPushButton>("ButtonAbsPosition")->click();
  EXPECT_EQ(printer.NextLine(kLineMs).value_or(""), "G90");
  // No answer to G90 is scripted, so it stays pending. G90 also went out although M114 had not
  // been acknowledged.
  EXPECT_EQ(PendingCommand, "G90");
}

TEST_F(ManualControlTest, QuickCommandWhileOfflineIsRefused) {
  Find<QPushButton>("ButtonCurrentPosition")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Подключитесь к принтеру."));
  // A refused command must not be left pending, since no acknowledgement would ever clear it.
  EXPECT_TRUE(PendingCommand.empty());
}

TEST_F(ManualControlTest, DisconnectWhileDisconnectedStillSaysSo) {
  Find<QPushButton>("ButtonDisConnect")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Принтер отключен."));
  EXPECT_EQ(TerminalLines(), QStringList{"COM PORT CLOSE"});
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер отключен"));
}

TEST_F(ManualControlTest, DisconnectTakesAnOnlinePrinterOffline) {
  ConnectOnline();
  // Set by hand because the scripted printer reports no settings, which gives the disconnect
  // something to clear.
  StepsPerUnit.HasE = true;
  Find<QPushButton>("ButtonDisConnect")->click();
  EXPECT_FALSE(PrinterOnline);
  EXPECT_TRUE(PrinterPortName.empty());
  EXPECT_FALSE(StepsPerUnit.HasE) << "the disconnect resets the printer state";
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер отключен"));
}

TEST_F(ManualControlTest, EmergencyStopWhileDisconnectedCyclesThePort) {
  // Only the port field is filled, without connecting, so the stop starts from a closed port yet
  // has a path to open in the middle of its cycle.
  Find<QLineEdit>("TDBEditComPort")->setText(QString::fromStdString(printer.SlavePath()));
  Find<QPushButton>("ButtonEmergencyStop")->click();
  EXPECT_EQ(PortLines(), (QStringList{"COM PORT CLOSE", "COM PORT OPEN", "COM PORT CLOSE"}));
  EXPECT_FALSE(printer.NextLine(kQuietMs).has_value()) << "no command goes to an offline printer";
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер отключен"));
}

TEST_F(ManualControlTest, EmergencyStopHaltsAnOnlinePrinterFirst) {
  ConnectOnline();
  Find<QPushButton>("ButtonEmergencyStop")->click();
  EXPECT_EQ(printer.NextLine(kLineMs).value_or(""), "M112") << "an online printer is halted before the port cycles";
  EXPECT_FALSE(PrinterOnline);
  EXPECT_TRUE(PrinterPortName.empty()) << "the stop leaves the port closed";
  const QStringList lines = TerminalLines();
  const qsizetype halt = lines.indexOf(QStringLiteral(">M112"));
  // indexOf gives -1 for a missing line, and mid(halt + 1) would then compare the whole log. The
  // exact comparison also shows that M112 was logged before the first close.
  ASSERT_GE(halt, 0);
  EXPECT_EQ(lines.mid(halt + 1), (QStringList{"COM PORT CLOSE", "COM PORT OPEN", "COM PORT CLOSE"}));
}

TEST_F(ManualControlTest, EmergencyStopWithBadBaudRateStillDisconnects) {
  ConnectOnline();
  // The speed is spoiled only after connecting, so the first connect succeeds and the log reads
  // open, close, close. Comparing the last two entries proves that no open lies between them.
  Find<QLineEdit>("TDBEditComSpeed")->setText(QStringLiteral("x"));
  Find<QPushButton>("ButtonEmergencyStop")->click();
  EXPECT_FALSE(PrinterOnline);
  EXPECT_TRUE(PrinterPortName.empty());
  EXPECT_EQ(PortLines().mid(PortLines().size() - 2), (QStringList{"COM PORT CLOSE", "COM PORT CLOSE"}))
      << "with the connect refused, both disconnects still run";
}

TEST_F(ManualControlTest, ClosingTheWindowCyclesThePortWithoutHalting) {
  ConnectOnline();
  CloseProgram();
  EXPECT_FALSE(printer.NextLine(kQuietMs).has_value()) << "closing the window sends no command";
  EXPECT_FALSE(PrinterOnline);
  EXPECT_TRUE(PrinterPortName.empty());
  // mid(1) skips the open message logged by ConnectOnline.
  EXPECT_EQ(PortLines().mid(1), (QStringList{"COM PORT CLOSE", "COM PORT OPEN", "COM PORT CLOSE"}));
}

struct FirmwareRow {
  // An empty string stands for the default output and is not passed on as an argument.
  const char* option;  // how the virtual printer writes its replies
};

// GoogleTest finds this overload through the namespace of FirmwareRow, so it has to stay beside
// the type. It makes failures show the option, or "plain" when its first character is the
// terminating zero.
void PrintTo(const FirmwareRow& row, std::ostream* os) { *os << (*row.option ? row.option : "plain"); }

// Derives from AppFixture directly because the virtual printer brings its own port and no scripted
// peer is needed.
class VirtualPrinterTest : public AppFixture, public ::testing::WithParamInterface<FirmwareRow> {};

TEST_P(VirtualPrinterTest, GreetingReportsAndTypedQueriesAreUnderstood) {
  // The greeting of older firmware carries the settings report this test reads.
  QStringList arguments{"--time-scale", "20", "--report-settings-at-boot"};
  if (*GetParam().option) arguments << QString::fromLatin1(GetParam().option);
  VirtualPrinter firmware(arguments);
  ASSERT_FALSE(firmware.Port().isEmpty()) << "the virtual printer names its port";
  ConnectTo(firmware.Port());
  ASSERT_TRUE(WaitOnline()) << "the boot banner brings the printer online";
  // The printer can be online before the rest of the banner has been read, so both flags are
  // awaited before the values are compared.
  ASSERT_TRUE(WaitUntil([] { return StepsPerUnit.HasE && ProbeOffset.HasZ; }));
  EXPECT_DOUBLE_EQ(StepsPerUnit.E, 93.0) << "the settings report of the banner is read";
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.5);

  auto* combo = Find<QComboBox>("ComboBoxGCodeSend");
  combo->setEditText(QStringLiteral("g1 x12 f3000"));
  Find<QPushButton>("ButtontGCodeSend")->click();
  // The move must be acknowledged before M114 is sent, so that the second wait on PendingCommand
  // concerns the query alone. The X12 of the move then returns as position 12.0.
  ASSERT_TRUE(WaitUntil([] { return PendingCommand.empty(); })) << "the move is acknowledged";
  combo->setEditText(QStringLiteral("m114"));
  Find<QPushButton>("ButtontGCodeSend")->click();
  ASSERT_TRUE(WaitUntil([] { return PendingCommand.empty(); })) << "the position query is acknowledged";
  EXPECT_TRUE(CurrentPosition.HasX);
  EXPECT_DOUBLE_EQ(CurrentPosition.X, 12.0) << "the position answer is read while M114 is pending";
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral("ok")));
}

// Without a name generator the cases are numbered 0 to 2 in this order.
INSTANTIATE_TEST_SUITE_P(Firmware, VirtualPrinterTest, ::testing::Values(
    // lines ending in LF
    FirmwareRow{""},
    // lines ending in CR LF
    FirmwareRow{"--crlf"},
    // replies cut into small pieces
    FirmwareRow{"--fault-chunked"}));

}  // namespace
