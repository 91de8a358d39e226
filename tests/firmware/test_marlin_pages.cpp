// The calibration pages against real firmware, which reports its settings only when asked, refuses Z
// below its homed zero while its software endstops are on, and never loses steps: the feed correction
// from its own steps per unit, the bed zero below the probe's trigger height, a speed test of one axis
// that leaves its feed-rate limits as they were, and a board that does not restart when the port opens.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>

#include "link/connect.h"
#include "marlin_fixture.h"

namespace {

constexpr int kFeedPageIndex = 2;
constexpr int kBedPageIndex = 3;
constexpr int kSpeedPageIndex = 5;
// Homing takes about 20 s on this firmware; a speed run of one short axis a minute or two.
constexpr int kHomingMs = 60000;
constexpr int kSpeedRunMs = 600000;
// The firmware's defaults, as a fresh EEPROM gives them.
const QString kDefaultLimits = QStringLiteral("echo:  M203 X300.00 Y300.00 Z5.00 E25.00");

TEST_F(FirmwareTest, FeedCorrectionStartsFromTheFirmwaresOwnSteps) {
  ASSERT_TRUE(ConnectOnline());
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kFeedPageIndex);
  Find<QLineEdit>("EditFeedFilametLength")->setText("50");
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText("47");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();

  EXPECT_EQ(NoticeText(), "") << "the steps are asked for, not refused as missing" << TerminalText();
  EXPECT_TRUE(WaitUntil([&] { return ContainsInOrder(printer->HostLines(), {"M503", "M92 E531.91"}); }))
      << "500 steps per mm reported by M503, corrected by 50/47" << TerminalText();

  ParseGCodeLine("", StepsPerUnit);
  ASSERT_TRUE(WaitAllAnswered());
  TypeCommand("M503");
  ASSERT_FALSE(WaitForReply("M503").isEmpty()) << TerminalText();
  EXPECT_TRUE(StepsPerUnit.HasE);
  EXPECT_DOUBLE_EQ(StepsPerUnit.E, 531.91) << "the firmware reports the corrected steps as its own";
}

TEST_F(FirmwareTest, BedZeroReachesBelowTheProbesTriggerHeight) {
  ASSERT_TRUE(ConnectOnline());
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  Form().activateWindow();
  ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == &Form(); }));

  Find<QPushButton>("ButtonHome")->click();
  ASSERT_TRUE(WaitAllAnswered(kHomingMs)) << "the firmware homes" << TerminalText();
  Form().BedPage->PanelMotionZOnOffClick();
  ASSERT_TRUE(Find<QWidget>("ListBoxMotionZ")->hasFocus()) << "jogging is on";
  for (int press = 0; press < 3; ++press) PressKey(Find<QWidget>("ListBoxMotionZ"), Qt::Key_Up);
  ASSERT_TRUE(WaitAllAnswered());

  Find<QPushButton>("ButtonBedItNull")->click();
  EXPECT_EQ(NoticeText(), "") << TerminalText();
  EXPECT_TRUE(WaitUntil([&] {
    return ContainsInOrder(printer->HostLines(), {"G28", "M211 S0", "G1 Z-0.10", "G1 Z-0.10", "G1 Z-0.10",
                                                  "M503", "M114", "M851 Z-0.3", "M211 S1", "G28"});
  }))
      << "the endstops are off while jogging and on again before homing; the offset 0 of a fresh "
         "EEPROM and the Z of -0.30 the firmware reached below its zero give -0.3"
      << TerminalText();

  ASSERT_TRUE(WaitAllAnswered(kHomingMs));
  ParseGCodeLine("", ProbeOffset);
  TypeCommand("M503");
  ASSERT_FALSE(WaitForReply("M503").isEmpty()) << TerminalText();
  EXPECT_TRUE(ProbeOffset.HasZ);
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -0.3) << "the firmware reports the new offset as its own";
}

TEST_F(FirmwareTest, SpeedTestOfOneAxisEndsWithAResultAndPutsTheLimitsBack) {
  ASSERT_TRUE(ConnectOnline());
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kSpeedPageIndex);
  Find<QLineEdit>("TDBEditBedX")->setText("15");
  Find<QLineEdit>("TDBEditStartSpeedX")->setText("40");
  Find<QLineEdit>("TDBEditStartSpeedY")->setText("300");
  Find<QLineEdit>("TDBEditStartSpeedZ")->setText("5");
  Find<QCheckBox>("CheckBoxTestSpeedX")->setChecked(true);
  Find<QCheckBox>("CheckBoxTestSpeedY")->setChecked(false);
  Find<QCheckBox>("CheckBoxTestSpeedZ")->setChecked(false);
  Find<QPushButton>("ButtonSpeedTest")->click();

  const QRegularExpression result(QStringLiteral("^Определена максимальная скорость X: \\d+ \\(мм/с\\)$"));
  EXPECT_TRUE(WaitUntil([&] { return !TerminalLines().filter(result).isEmpty(); }, kSpeedRunMs))
      << "the run of X ends with its result line" << TerminalText();
  EXPECT_TRUE(WaitUntil([&] { return Find<QPushButton>("ButtonSpeedTest")->isEnabled(); }));
  EXPECT_TRUE(WaitUntil([&] {
    return ContainsInOrder(printer->HostLines(), {"M503", "M203 X40 Y300 Z5 E25.00", "M203 X300 Y300 Z5 E25"});
  }))
      << "the limits read before the run go back at its end" << TerminalText();

  TypeCommand("M503");
  EXPECT_TRUE(WaitForReply("M503").contains(kDefaultLimits)) << "the firmware's limits are as they were" << TerminalText();
}

TEST_F(FirmwareTest, BoardThatDoesNotRestartOnOpenIsAskedWhoItIs) {
  // Native USB: the firmware boots before the port is opened and its greeting is lost.
  printer = std::make_unique<MarlinPrinter>(QStringList{"--fresh"});
  ASSERT_FALSE(printer->Port().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return printer->TrafficLog().contains("Hardcoded Default Settings Loaded"); }))
      << "the firmware has booted, with nobody listening";
  ConnectTo(printer->Port());
  ASSERT_TRUE(WaitOnline()) << "the silent board is asked with M115 and its answer takes it online" << TerminalText();
  EXPECT_FALSE(TerminalLines().contains(QStringLiteral("start"))) << "no greeting reached the program";
  EXPECT_TRUE(printer->HostLines().contains("M115"));
  EXPECT_TRUE(TerminalLines().contains(QStringLiteral(">M115"))) << "the question is shown like any command";

  TypeCommand("M114");
  EXPECT_FALSE(WaitForReply("M114").isEmpty()) << "typed commands now reach the firmware" << TerminalText();
}

}  // namespace
