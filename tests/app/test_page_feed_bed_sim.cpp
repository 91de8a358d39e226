// The filament feed and bed zero pages driven as a person would, against the virtual printer: what
// the printer received (its transcript) and what it reports back about its settings.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "link/connect.h"

namespace {

constexpr int kFeedPageIndex = 2;
constexpr int kBedPageIndex = 3;
constexpr int kQueryIntervalMs = 100;  // the display is watched for seconds, not minutes
constexpr int kNoTemperature = -1000;
const QColor kRed{255, 0, 0};
const QColor kWhite{255, 255, 255};

class VirtualPrinterPagesTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Form().FeedPage->Timer1->stop();
    ASSERT_TRUE(logDir.isValid());
    // A current firmware: no settings report at boot, the pages ask for it.
    printer = std::make_unique<VirtualPrinter>(
        QStringList{"--time-scale", "20", "--log", TranscriptPath()} + BoardOptions());
    ASSERT_FALSE(printer->Port().isEmpty()) << "the virtual printer must start";
    ConnectTo(printer->Port());
    ASSERT_TRUE(WaitOnline()) << "the virtual printer is online soon after its port opens";
  }

  virtual QStringList BoardOptions() const { return {}; }

  QString TranscriptPath() { return logDir.filePath("printer.log"); }

  // Every command the printer received, in order.
  std::vector<std::string> TranscriptCommands() {
    std::vector<std::string> commands;
    QFile transcript(TranscriptPath());
    if (!transcript.open(QIODevice::ReadOnly)) return commands;
    while (!transcript.atEnd()) {
      const std::string line = transcript.readLine().trimmed().toStdString();
      const size_t mark = line.find(" < ");
      if (mark != std::string::npos) commands.push_back(line.substr(mark + 3));
    }
    return commands;
  }

  // Commands the printer received, in order, leaving out the temperature queries.
  std::vector<std::string> ReceivedCommands() {
    std::vector<std::string> commands = TranscriptCommands();
    std::erase(commands, "M105");
    return commands;
  }

  // Every command the printer received has had its "ok" read here. The command slot alone cannot
  // tell: an earlier command's "ok" empties it while a later one's is still on its way, and that late
  // "ok" would end the next wait before its answer came. The temperature queries' answers stay out
  // of the terminal, so the other commands are counted.
  bool Acknowledged() {
    return WaitUntil([this] {
      const QStringList lines = TerminalLines();
      const auto oks = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line == QStringLiteral("ok") || line.startsWith(QStringLiteral("ok "));
      });
      return static_cast<size_t>(oks) >= ReceivedCommands().size() && PendingCommand.empty();
    });
  }

  int ShownTemperature() {
    bool number = false;
    const int celsius = Find<QLabel>("LabelTempHotEnd")->text().toInt(&number);
    return number ? celsius : kNoTemperature;
  }

  static void Key(int key) {
    if (QWidget* focused = QApplication::focusWidget()) PressKey(focused, key);
  }

  QTemporaryDir logDir;
  std::unique_ptr<VirtualPrinter> printer;
};

TEST_F(VirtualPrinterPagesTest, FeedPageHeatsFeedsAndCorrectsTheExtruderSteps) {
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kFeedPageIndex);
  Form().FeedPage->Timer1->start(kQueryIntervalMs);
  Find<QPushButton>("ButtonOnHotEnd")->click();
  EXPECT_EQ(Find<QLineEdit>("TDBEditTempHotEnd")->palette().color(QPalette::Base), kRed);
  ASSERT_TRUE(Find<QCheckBox>("CheckBoxConrolTemp")->isChecked());

  ASSERT_TRUE(WaitUntil([&] { return ShownTemperature() != kNoTemperature; }))
      << "the display shows the printer's answers";
  const int firstShown = ShownTemperature();
  EXPECT_TRUE(WaitUntil([&] { return ShownTemperature() >= 200; }))
      << "the display follows the heater up to its target";
  EXPECT_GT(ShownTemperature(), firstShown);

  Find<QPushButton>("ButtonFeedFilamet")->click();
  ASSERT_TRUE(Acknowledged());
  EXPECT_EQ(NoticeText(), "") << "a hot nozzle feeds without a cold-extrusion refusal";

  Find<QLineEdit>("EditFeedFilametLengthReal")->setText("47");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();
  SendGCode("M503");
  EXPECT_TRUE(WaitUntil([] { return StepsPerUnit.HasE && StepsPerUnit.E == 98.94; }))
      << "the printer reports the corrected steps as its own";

  Find<QPushButton>("ButtonSaveEEPROM")->click();
  EXPECT_TRUE(WaitForTerminalLine("echo:Settings Stored"));

  Find<QPushButton>("ButtonOffHotEnd")->click();
  EXPECT_EQ(Find<QLineEdit>("TDBEditTempHotEnd")->palette().color(QPalette::Base), kWhite);
  EXPECT_TRUE(Find<QLabel>("LabelTempHotEnd")->isHidden());
  ASSERT_TRUE(WaitUntil([&] { return ReceivedCommands().size() >= 8; }));
  EXPECT_EQ(ReceivedCommands(),
            (std::vector<std::string>{"M104 S210", "G91", "G1 E50 F120", "M503", "M92 E98.94", "M503",
                                      "M500", "M104 S0"}))
      << "the steps are asked for before they are corrected";
}

TEST_F(VirtualPrinterPagesTest, FeedWithAColdNozzleIsRefusedByThePrinter) {
  Find<QPushButton>("ButtonFeedFilamet")->click();
  EXPECT_TRUE(WaitUntil([&] { return NoticeText() == "Включите нагрев сопла"; }))
      << "the printer's cold-extrusion refusal reaches the user";
}

TEST_F(VirtualPrinterPagesTest, BedPageJogsAndStoresTheNewProbeOffset) {
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  Form().activateWindow();
  ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == &Form(); }));

  Find<QPushButton>("ButtonHome")->click();
  ASSERT_TRUE(Acknowledged()) << "homing ends with ok";
  ASSERT_TRUE(CurrentPosition.HasZ);
  ASSERT_DOUBLE_EQ(CurrentPosition.Z, 1.5) << "homed on the probe, Z reads minus its offset";

  Form().BedPage->PanelMotionZOnOffClick();
  for (int press = 0; press < 3; ++press) Key(Qt::Key_Up);
  // Choosing another step with the mouse: the button takes the focus, then becomes the selected one.
  Find<QRadioButton>("RadioButton005")->setFocus(Qt::MouseFocusReason);
  Find<QRadioButton>("RadioButton005")->setChecked(true);
  Key(Qt::Key_Down);
  ASSERT_TRUE(Acknowledged());

  Find<QPushButton>("ButtonBedItNull")->click();
  EXPECT_EQ(NoticeText(), "");
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -0.25) << "-1.5 plus the jogged Z of 1.5 - 3 × 0.10 + 0.05";
  ASSERT_TRUE(Acknowledged()) << "the printer homes again";

  ProbeOffset = TGCode{};
  SendGCode("M503");
  EXPECT_TRUE(WaitUntil([] { return ProbeOffset.HasZ; }));
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -0.25) << "the printer reports the new offset as its own";

  Find<QPushButton>("ButtonDriveOff")->click();
  ASSERT_TRUE(WaitUntil([&] { return ReceivedCommands().size() >= 19; }));
  EXPECT_EQ(ReceivedCommands(),
            (std::vector<std::string>{"G28", "M211 S0", "G91", "G1 Z-0.10", "G91", "G1 Z-0.10", "G91",
                                      "G1 Z-0.10", "M211 S1", "M211 S0", "G91", "G1 Z0.05", "M503", "M114",
                                      "M851 Z-0.25", "M211 S1", "G28", "M503", "M84"}))
      << "software endstops off exactly while jogging is on (the step buttons take the focus for a moment)";
}

// A board with native USB that does not restart when the port opens and acknowledges with the
// planner's state ("ok P15 B31"): asked who it is, it goes online; the bed zero works below the probe's
// trigger height once the endstops are off for jogging.
class NativeUsbBoardTest : public VirtualPrinterPagesTest {
 protected:
  QStringList BoardOptions() const override { return {"--no-reset-on-open", "--advanced-ok"}; }
};

TEST_F(NativeUsbBoardTest, GoesOnlineWhenAskedAndZeroesTheBedBelowTheProbe) {
  EXPECT_TRUE(TerminalLines().contains(QStringLiteral(">M115"))) << "a silent board is asked who it is";
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  Form().activateWindow();
  ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == &Form(); }));

  Find<QPushButton>("ButtonHome")->click();
  ASSERT_TRUE(Acknowledged());
  Find<QRadioButton>("RadioButton100")->setChecked(true);  // another step switches jogging on
  for (int press = 0; press < 2; ++press) Key(Qt::Key_Up);  // 1.5 − 2 = −0.5: below the probe's height
  ASSERT_TRUE(Acknowledged());

  Find<QPushButton>("ButtonBedItNull")->click();
  EXPECT_EQ(NoticeText(), "") << "the planner's state in each ok must not spoil the position";
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -2.0) << "-1.5 plus the jogged Z of -0.5, reached with the endstops off";
}

}  // namespace
