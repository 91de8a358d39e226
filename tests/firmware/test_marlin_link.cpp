// The control desk against real firmware: connecting, typed commands and their replies, the
// temperature display, the emergency stop and a firmware that vanishes while connected.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "link/connect.h"
#include "marlin_fixture.h"

namespace {

constexpr int kFeedPageIndex = 2;
// Temperature queries come faster than the program's 3 s so that a short heat-up shows several.
constexpr int kQueryIntervalMs = 500;

TEST_F(FirmwareTest, ConnectsAndGoesOnlineOnTheFirmwaresBootLines) {
  ASSERT_TRUE(ConnectOnline()) << "the firmware reboots as the port opens and greets";
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер подключен"));
  // Every boot line arrives whole and in order, however the firmware's output was cut into reads.
  ASSERT_TRUE(WaitForFirmwareLine("echo:V87 stored settings retrieved"));
  const QStringList boot = printer->FirmwareLines();
  ASSERT_TRUE(boot.contains(QStringLiteral("start")));
  EXPECT_TRUE(WaitUntil([&] {
    return ContainsInOrder(TerminalLines(), QStringList{"COM PORT OPEN"} + boot);
  })) << TerminalText();
  WaitFor(1000);
  EXPECT_TRUE(PrinterOnline) << "a fresh connection stays up";
  EXPECT_FALSE(TerminalLines().contains(QStringLiteral("COM PORT CLOSE"))) << TerminalText();
}

TEST_F(FirmwareTest, TypedCommandsShowTheFirmwaresReplies) {
  ASSERT_TRUE(ConnectOnline());
  struct Case {
    QString typed;
    QString sent;
    QStringList reply;  // lines of the answer, in order, before its "ok"
  };
  const Case cases[] = {
      // A short move first, so that the position below is the firmware's own.
      {"g1 x5 y3 f3000", "G1 X5 Y3 F3000", {}},
      {"M400", "M400", {}},
      {"m114", "M114", {"X:5.00 Y:3.00 Z:0.00 E:0.00 Count X:400 Y:240 Z:0"}},
      {"M119", "M119", {"Reporting endstop status", "x_min: open", "y_min: open", "z_min: open"}},
      {"M115", "M115", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TypeCommand(c.typed);
    EXPECT_EQ(Find<QComboBox>("ComboBoxGCodeSend")->currentText(), c.sent)
        << "typed commands go out in capitals";
    const QStringList reply = WaitForReply(c.sent);
    ASSERT_FALSE(reply.isEmpty()) << "the terminal shows the command and its ok" << TerminalText();
    EXPECT_TRUE(ContainsInOrder(reply, c.reply)) << TerminalText();
    EXPECT_TRUE(printer->HostLines().contains(c.sent)) << "the firmware got the command as shown";
  }
  EXPECT_TRUE(CurrentPosition.HasX && CurrentPosition.HasY && CurrentPosition.HasZ);
  EXPECT_DOUBLE_EQ(CurrentPosition.X, 5.0) << "the program reads the position the firmware reported";
  EXPECT_DOUBLE_EQ(CurrentPosition.Y, 3.0);
  EXPECT_DOUBLE_EQ(CurrentPosition.Z, 0.0);
  EXPECT_FALSE(EndstopState.HasX || EndstopState.HasY || EndstopState.HasZ) << "every endstop reads open";

  const QStringList version = ReplyInTerminal("M115");
  ASSERT_FALSE(version.isEmpty());
  EXPECT_TRUE(version.front().startsWith("FIRMWARE_NAME:Marlin")) << TerminalText();
  EXPECT_TRUE(version.contains("Cap:EEPROM:1")) << TerminalText();
  // Forty lines in one burst, each whole: no character lost or garbled on the way. Between the name
  // and the closing area line and "ok" every line is one capability.
  ASSERT_GE(version.size(), 33);
  const QRegularExpression capability(QRegularExpression::anchoredPattern("Cap:[A-Z0-9_]+:[01]"));
  for (const QString& line : version.mid(1, version.size() - 3)) {
    EXPECT_TRUE(capability.match(line).hasMatch()) << "broken line: " << line.toStdString();
  }
  EXPECT_TRUE(version[version.size() - 2].startsWith("area:{full:{min:{x:0.00,y:0.00,z:0.00}"))
      << TerminalText();
  EXPECT_EQ(Find<QComboBox>("ComboBoxGCodeSend")->count(), static_cast<int>(std::size(cases)))
      << "each command is kept for later";
  EXPECT_TRUE(PrinterOnline);
}

TEST_F(FirmwareTest, TemperatureDisplayFollowsTheHeatingNozzle) {
  ASSERT_TRUE(ConnectOnline());
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kFeedPageIndex);
  Form().FeedPage->Timer1->start(kQueryIntervalMs);
  Find<QLineEdit>("TDBEditTempHotEnd")->setText("200");
  Find<QPushButton>("ButtonOnHotEnd")->click();
  ASSERT_TRUE(Find<QCheckBox>("CheckBoxConrolTemp")->isChecked()) << "heating turns the display on";
  ASSERT_TRUE(WaitForFirmwareLine("ok T:")) << "the firmware answers the temperature queries";

  // Each value the display takes on, in order, until it has shown three.
  std::vector<int> shown;
  ASSERT_TRUE(WaitUntil([&] {
    bool number = false;
    const int celsius = Find<QLabel>("LabelTempHotEnd")->text().toInt(&number);
    if (number && (shown.empty() || shown.back() != celsius)) shown.push_back(celsius);
    return shown.size() >= 3;
  })) << "the display must follow the firmware's answers";
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the nozzle heats up";
  EXPECT_GT(shown.back(), shown.front());
  EXPECT_TRUE(Find<QLabel>("LabelTempHotEnd")->isVisible());

  std::set<int> reported;  // the nozzle temperatures the firmware answered, in whole degrees
  for (const QString& line : printer->FirmwareLines()) {
    if (!line.startsWith("ok T:")) continue;
    reported.insert(static_cast<int>(std::trunc(line.section(' ', 1, 1).mid(2).toDouble() + 0.5)));
  }
  for (int celsius : shown) EXPECT_TRUE(reported.contains(celsius)) << celsius << " was never reported";
  EXPECT_TRUE(printer->HostLines().contains("M104 S200"));

  Find<QPushButton>("ButtonOffHotEnd")->click();
  EXPECT_FALSE(Find<QLabel>("LabelTempHotEnd")->isVisible());
  ASSERT_TRUE(WaitAllAnswered());
  TypeCommand("M105");
  const QStringList reply = WaitForReply("M105");
  ASSERT_FALSE(reply.isEmpty()) << TerminalText();
  EXPECT_TRUE(reply.last().contains(QRegularExpression("^ok T:[0-9.]+ /0\\.00 ")))
      << "heating off reaches the firmware" << TerminalText();
}

TEST_F(FirmwareTest, EmergencyStopHaltsTheFirmwareAndAReconnectBringsItBack) {
  ASSERT_TRUE(ConnectOnline());
  TypeCommand("G28");  // a homing that takes many seconds, under way when the stop is pressed
  ASSERT_TRUE(WaitUntil([&] { return printer->HostLines().contains("G28"); }));
  WaitFor(500);
  Find<QPushButton>("ButtonEmergencyStop")->click();
  EXPECT_FALSE(PrinterOnline);
  const QStringList lines = TerminalLines();
  const qsizetype halt = lines.indexOf(QStringLiteral(">M112"));
  ASSERT_GE(halt, 0) << TerminalText();
  EXPECT_TRUE(ContainsInOrder(lines.mid(halt), {"COM PORT CLOSE", "COM PORT OPEN", "COM PORT CLOSE"}))
      << TerminalText();
  ASSERT_TRUE(WaitUntil([&] {
    return printer->TrafficLog().contains("Error:Printer halted. kill() called!");
  })) << "M112 reached the firmware and halted it";

  ASSERT_TRUE(ConnectOnline()) << "the firmware starts afresh at the next open and greets";
  TypeCommand("M114");
  EXPECT_TRUE(
      ContainsInOrder(WaitForReply("M114"), {"X:0.00 Y:0.00 Z:0.00 E:0.00 Count X:0 Y:0 Z:0", "ok P15 B3"}))
      << "a restarted firmware answers, the homing forgotten" << TerminalText();
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер подключен"));
}

TEST_F(FirmwareTest, FirmwareThatVanishesTakesThePrinterOffline) {
  ASSERT_TRUE(ConnectOnline());
  printer->Kill();
  EXPECT_TRUE(WaitUntil([] { return !PrinterOnline; })) << "the loss of the device is noticed";
  EXPECT_TRUE(WaitForTerminalLine(QStringLiteral("COM PORT CLOSE: устройство отключено"))) << TerminalText();
  EXPECT_EQ(Find<QLabel>("LabelPrinterOnline")->text(), QStringLiteral("Принтер отключен"));
  TypeCommand("M114");
  EXPECT_EQ(NoticeText(), QStringLiteral("Подключитесь к принтеру.")) << "commands wait for a new connection";
}

}  // namespace
