// Bed zero page against a scripted printer on a pseudo-terminal: homing, motors off, the arrow-key
// jogging switch with its hidden list box, the jog steps, and "Это ноль" with its position request.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <ostream>
#include <vector>
#include <string>

#include "app_fixture.h"
#include "link/connect.h"

namespace {

const char* const kBootReport = "start\necho:  M851 X0.00 Y0.00 Z-1.50\n";
const char* const kPositionReply = "X:10.00 Y:20.00 Z:0.30 E:0.00 Count X:800 Y:1600 Z:120\nok\n";
const char* const kMarker = "M119";  // a command none of these handlers sends
const QString kPositionNotice = "Ошибка получения текущих координат, попробуйте ещё раз.";
constexpr int kBedPageIndex = 3;
constexpr int kSettleMs = 300;  // long enough for a stray command to reach the printer

class BedPageTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Form().FeedPage->Timer1->stop();
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
    Form().activateWindow();
    ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == &Form(); }))
        << "the keyboard reaches the window only while it is active";
    printer.SetResponder([this](const std::string& line) {
      if (line == "M503") return settingsReport;
      return line == "M114" ? positionReply : std::string("ok\n");
    });
  }

  void GoOnline(const std::string& bootReport = kBootReport) {
    ConnectTo(printer.SlavePath());
    ASSERT_TRUE(WaitForTerminalLine("COM PORT OPEN")) << "the port must open";
    printer.Write(bootReport);
    ASSERT_TRUE(WaitOnline()) << "the printer greeting with start must take it online";
  }
  void GoOnlineWithOffset() {
    GoOnline();
    ASSERT_TRUE(WaitUntil([] { return ProbeOffset.HasZ; })) << "the boot report gives the offset";
  }

  std::string NextCommand() { return printer.NextLine(kEventuallyMs).value_or("<nothing>"); }
  void ExpectNothingSent() {
    SendGCode(kMarker);
    EXPECT_EQ(NextCommand(), kMarker) << "the action must not send anything";
    EXPECT_TRUE(WaitUntil([] { return PendingCommand.empty(); })) << "the marker is acknowledged";
  }

  // A click of the mouse in the middle of the widget. A press from the real mouse first gives the
  // focus to a widget that takes it on a click; an event sent by hand does not, so that is done here.
  static void Click(QWidget* widget) {
    if ((widget->focusPolicy() & Qt::ClickFocus) != 0) widget->setFocus(Qt::MouseFocusReason);
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
  }
  // A key press delivered where the keyboard sends it: to the widget with the focus.
  static void Key(int key) {
    if (QWidget* focused = QApplication::focusWidget()) PressKey(focused, key);
  }

  bool JoggingOn() { return Find<QFrame>("PanelMotionZOnOff")->frameShadow() == QFrame::Sunken; }
  QListWidget* ListBox() { return Find<QListWidget>("ListBoxMotionZ"); }

  PtyPeer printer;
  std::string positionReply = kPositionReply;
  std::string settingsReport = "ok\n";
};

TEST_F(BedPageTest, HomeAndMotorsOffSendTheirCommands) {
  GoOnline();
  Find<QPushButton>("ButtonHome")->click();
  EXPECT_EQ(NextCommand(), "G28");
  Find<QPushButton>("ButtonDriveOff")->click();
  EXPECT_EQ(NextCommand(), "M84");
}

TEST_F(BedPageTest, HomeWhileOfflineWarns) {
  Find<QPushButton>("ButtonHome")->click();
  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
}

TEST_F(BedPageTest, PanelClickedTwiceSwitchesJoggingOnThenOff) {
  ASSERT_FALSE(JoggingOn()) << "jogging starts off";
  Click(Find<QFrame>("PanelMotionZOnOff"));
  EXPECT_TRUE(JoggingOn()) << "the lowered bevel shows jogging on";
  EXPECT_TRUE(ListBox()->isEnabled());
  EXPECT_TRUE(ListBox()->hasFocus()) << "the hidden list box takes the arrow keys";

  Click(Find<QFrame>("PanelMotionZOnOff"));
  EXPECT_FALSE(JoggingOn());
  EXPECT_FALSE(ListBox()->isEnabled()) << "switched off by the panel, the list box is disabled";
  EXPECT_FALSE(ListBox()->hasFocus());
}

TEST_F(BedPageTest, FocusMovedElsewhereSwitchesJoggingOffAndKeysThenSendNothing) {
  GoOnline();
  Click(Find<QFrame>("PanelMotionZOnOff"));
  ASSERT_TRUE(JoggingOn());
  EXPECT_EQ(NextCommand(), "M211 S0") << "software endstops are off while jogging is on";
  Click(Find<QRadioButton>("RadioButton010"));
  EXPECT_FALSE(JoggingOn()) << "a click on the step already selected only takes the focus";
  EXPECT_TRUE(ListBox()->isEnabled()) << "the tab key can still reach the list box";
  EXPECT_EQ(NextCommand(), "M211 S1") << "software endstops are on again once jogging is off";

  // The arrows now walk the step buttons: each choice switches jogging on for a moment and the focus
  // lands back on a step button, so no move goes out and the endstops end up on.
  Key(Qt::Key_Up);
  Key(Qt::Key_Down);
  EXPECT_FALSE(JoggingOn());
  SendGCode(kMarker);
  std::vector<std::string> sent;
  for (std::string command = NextCommand(); command != kMarker && command != "<nothing>"; command = NextCommand()) {
    sent.push_back(command);
  }
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("G"); }))
      << "no jog move while jogging is off";
  EXPECT_TRUE(sent.empty() || sent.back() == "M211 S1") << "the endstops are on whenever jogging is off";
}

TEST_F(BedPageTest, ChoosingAnotherStepSwitchesJoggingOnWithThatStep) {
  GoOnline();
  ASSERT_FALSE(JoggingOn());
  Click(Find<QRadioButton>("RadioButton100"));
  EXPECT_TRUE(JoggingOn()) << "a new step switches jogging on";
  EXPECT_EQ(NextCommand(), "M211 S0");
  Key(Qt::Key_Down);
  EXPECT_EQ(NextCommand(), "G91");
  EXPECT_EQ(NextCommand(), "G1 Z1.00") << "the step caption goes out unchanged";
}

// Each step with each arrow: up brings the bed to the nozzle (a smaller Z), down takes it away.
struct JogCase {
  const char* stepButton;
  int key;
  const char* move;
};

void PrintTo(const JogCase& c, std::ostream* os) { *os << c.stepButton << " key " << c.key; }

class JogTest : public BedPageTest, public ::testing::WithParamInterface<JogCase> {};

TEST_P(JogTest, ArrowSendsRelativeModeThenTheStep) {
  const JogCase& c = GetParam();
  GoOnline();
  Find<QRadioButton>(c.stepButton)->setChecked(true);
  if (!JoggingOn()) Click(Find<QFrame>("PanelMotionZOnOff"));
  ASSERT_TRUE(JoggingOn());
  ASSERT_EQ(NextCommand(), "M211 S0");

  Key(c.key);
  EXPECT_EQ(NextCommand(), "G91");
  EXPECT_EQ(NextCommand(), c.move);
  Key(c.key);  // a held key repeats: one pair per press, nothing awaited
  EXPECT_EQ(NextCommand(), "G91");
  EXPECT_EQ(NextCommand(), c.move);
}

INSTANTIATE_TEST_SUITE_P(
    StepsAndArrows, JogTest,
    ::testing::Values(
        // The finest step, up.
        JogCase{"RadioButton005", Qt::Key_Up, "G1 Z-0.05"},
        // The finest step, down.
        JogCase{"RadioButton005", Qt::Key_Down, "G1 Z0.05"},
        // The step selected at start, up.
        JogCase{"RadioButton010", Qt::Key_Up, "G1 Z-0.10"},
        // The step selected at start, down.
        JogCase{"RadioButton010", Qt::Key_Down, "G1 Z0.10"},
        // The coarse step, up.
        JogCase{"RadioButton100", Qt::Key_Up, "G1 Z-1.00"},
        // The coarse step, down: the caption's text unchanged.
        JogCase{"RadioButton100", Qt::Key_Down, "G1 Z1.00"}));

TEST_F(BedPageTest, KeysOtherThanUpAndDownSendNothing) {
  GoOnline();
  Click(Find<QFrame>("PanelMotionZOnOff"));
  ASSERT_TRUE(JoggingOn());
  ASSERT_EQ(NextCommand(), "M211 S0");
  for (const int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Space,
                        Qt::Key_Return, Qt::Key_8, Qt::Key_A}) {
    Key(key);
  }
  EXPECT_TRUE(JoggingOn());
  ExpectNothingSent();
}

TEST_F(BedPageTest, ArrowOnAnotherPageSendsNothing) {
  GoOnline();
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(1);
  Form().BedPage->ListBoxMotionZKeyDown(Qt::Key_Up);
  ExpectNothingSent();
}

TEST_F(BedPageTest, ArrowWhileOfflineWarnsAndSendsNoMove) {
  ConnectTo(printer.SlavePath());
  ASSERT_TRUE(WaitForTerminalLine("COM PORT OPEN"));
  Click(Find<QFrame>("PanelMotionZOnOff"));
  Key(Qt::Key_Up);
  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
  printer.Write("start\n");
  ASSERT_TRUE(WaitOnline());
  ExpectNothingSent();
}

TEST_F(BedPageTest, ThisIsZeroAddsTheCurrentZToTheOffsetAndHomes) {
  GoOnlineWithOffset();
  Find<QPushButton>("ButtonBedItNull")->click();

  EXPECT_EQ(NextCommand(), "M114");
  EXPECT_EQ(NextCommand(), "M851 Z-1.2") << "offset -1.5 and current Z 0.3";
  EXPECT_EQ(NextCommand(), "G28");
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.2) << "the record keeps the offset sent";
  ASSERT_TRUE(WaitUntil([] { return PendingCommand.empty(); })) << "homing is acknowledged";
  // The "ok" of M851 alone also empties the slot: let the homing's own "ok" arrive too, or it would
  // end the next position request before its answer.
  ProcessEventsFor(kSettleMs);

  positionReply = "X:0.00 Y:0.00 Z:-0.25 E:0.00 Count X:0 Y:0 Z:-100\nok\n";
  Find<QPushButton>("ButtonBedItNull")->click();
  EXPECT_EQ(NextCommand(), "M114");
  EXPECT_EQ(NextCommand(), "M851 Z-1.45") << "a second zero adds to the offset sent last";
  EXPECT_EQ(NextCommand(), "G28");
}

TEST_F(BedPageTest, ThisIsZeroWithoutAReportedOffsetAsksForTheSettingsFirst) {
  GoOnline("start\n");
  settingsReport = "echo:  M92 X80.00 Y80.00 Z400.00 E93.00\necho:  M851 X10.00 Y10.00 Z-1.50 ; (mm)\nok\n";
  Find<QPushButton>("ButtonBedItNull")->click();

  EXPECT_EQ(NextCommand(), "M503") << "current firmware reports its probe offset only when asked";
  EXPECT_EQ(NextCommand(), "M114");
  EXPECT_EQ(NextCommand(), "M851 Z-1.2") << "the reported offset -1.5 and current Z 0.3";
  EXPECT_EQ(NextCommand(), "G28");
  EXPECT_EQ(NoticeText(), "");
}

TEST_F(BedPageTest, ThisIsZeroWarnsWhenTheSettingsReportHasNoOffset) {
  GoOnline("start\n");
  Find<QPushButton>("ButtonBedItNull")->click();
  EXPECT_EQ(NoticeText(), "Ошибка получения параметра M851. Подключитесь к принтеру.");
  EXPECT_EQ(NextCommand(), "M503");
  ExpectNothingSent();
}

TEST_F(BedPageTest, ThisIsZeroWhileJoggingSwitchesTheEndstopsOnBeforeHoming) {
  GoOnlineWithOffset();
  Click(Find<QFrame>("PanelMotionZOnOff"));
  Key(Qt::Key_Up);
  Click(Find<QPushButton>("ButtonBedItNull"));

  EXPECT_FALSE(JoggingOn());
  EXPECT_EQ(NoticeText(), "") << "the acknowledgement of the endstops' switch must not end the position wait";
  for (const char* command : {"M211 S0", "G91", "G1 Z-0.10", "M211 S1", "M114", "M851 Z-1.2", "G28"}) {
    EXPECT_EQ(NextCommand(), command) << "endstops off while jogging, on again before the printer homes";
  }
}

TEST_F(BedPageTest, ThisIsZeroWhileJoggingAsksForTheOffsetOnceTheEndstopsAreOn) {
  GoOnline("start\n");
  // The report takes a moment, as a firmware's does: the "ok" of the endstops' switch comes first.
  settingsReport.clear();
  printer.SetResponder([this](const std::string& line) {
    if (line == "M503") {
      QTimer::singleShot(100, &Form(), [this] { printer.Write("echo:  M851 X10.00 Y10.00 Z-1.50 ; (mm)\nok\n"); });
      return std::string();
    }
    return line == "M114" ? positionReply : std::string("ok\n");
  });
  Click(Find<QFrame>("PanelMotionZOnOff"));
  Click(Find<QPushButton>("ButtonBedItNull"));

  EXPECT_EQ(NoticeText(), "") << "the acknowledgement of the endstops' switch must not end the report's wait";
  for (const char* command : {"M211 S0", "M211 S1", "M503", "M114", "M851 Z-1.2", "G28"}) {
    EXPECT_EQ(NextCommand(), command);
  }
}

TEST_F(BedPageTest, LeavingThePageOrTheConnectionWhileJoggingSwitchesTheEndstopsOn) {
  GoOnline();
  Click(Find<QFrame>("PanelMotionZOnOff"));
  ASSERT_EQ(NextCommand(), "M211 S0");
  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(1);
  EXPECT_EQ(NextCommand(), "M211 S1") << "another page ends jogging";

  Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(kBedPageIndex);
  Click(Find<QFrame>("PanelMotionZOnOff"));
  ASSERT_EQ(NextCommand(), "M211 S0");
  Form().Connection->ButtonDisConnectClick();
  EXPECT_EQ(NextCommand(), "M211 S1") << "the endstops are on again before the port closes";
  EXPECT_FALSE(PrinterOnline);
}

// The position request fails: the notice, nothing more sent, the offset unchanged.
struct PositionFailureCase {
  const char* reply;
};

void PrintTo(const PositionFailureCase& c, std::ostream* os) {
  *os << "reply \"" << c.reply << '"';
}

class PositionFailureTest : public BedPageTest,
                            public ::testing::WithParamInterface<PositionFailureCase> {};

TEST_P(PositionFailureTest, WarnsAndKeepsTheOffset) {
  GoOnlineWithOffset();
  CurrentPosition.Z = 0.3;  // an answer from earlier must not be taken for this one
  CurrentPosition.HasZ = true;
  positionReply = GetParam().reply;
  Find<QPushButton>("ButtonBedItNull")->click();

  EXPECT_EQ(NoticeText(), kPositionNotice);
  EXPECT_EQ(NextCommand(), "M114");
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.5);
  ExpectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PositionFailureTest,
    ::testing::Values(
        // No answer within the second.
        PositionFailureCase{""},
        // An "ok" without a position line.
        PositionFailureCase{"ok\n"},
        // A line after the position that is not a position overwrites it before the "ok".
        PositionFailureCase{"X:0.00 Y:0.00 Z:0.30 E:0.00\necho:busy: processing\nok\n"}));

TEST_F(BedPageTest, DisconnectDuringThePositionWaitEndsItWithTheNotice) {
  GoOnlineWithOffset();
  positionReply.clear();
  QTimer::singleShot(200, &Form(), [this] { Find<QPushButton>("ButtonDisConnect")->click(); });
  Find<QPushButton>("ButtonBedItNull")->click();

  EXPECT_FALSE(PrinterOnline);
  EXPECT_EQ(NoticeText(), kPositionNotice) << "the interrupted request is reported";
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.5) << "no offset is computed from an interrupted request";
  ProcessEventsFor(kSettleMs);
  EXPECT_EQ(printer.Received(), "M114\r\n") << "nothing follows the interrupted request";
}

TEST_F(BedPageTest, SecondClickDuringThePositionWaitIsIgnored) {
  GoOnlineWithOffset();
  positionReply.clear();
  QTimer::singleShot(100, &Form(), [this] { Find<QPushButton>("ButtonBedItNull")->click(); });
  QTimer::singleShot(400, &Form(), [this] { printer.Write(kPositionReply); });
  Find<QPushButton>("ButtonBedItNull")->click();

  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.2) << "the current Z is added once";
  ProcessEventsFor(kSettleMs);
  EXPECT_EQ(printer.Received(), "M114\r\nM851 Z-1.2\r\nG28\r\n");
}

TEST_F(BedPageTest, OfflineWithAnOffsetStillKnownEndsAtTheErrorReport) {
  ProbeOffset.Z = -1.5;
  ProbeOffset.HasZ = true;
  EXPECT_THROW(Form().BedPage->ButtonBedItNullClick(), AbortException);
  EXPECT_THROW(Form().BedPage->ButtonBedItNullClick(), AbortException)
      << "a refused request must not leave later clicks ignored";
  ProbeOffset.HasZ = false;
}

TEST_F(BedPageTest, TemperatureQueryStaysOutOfTheAwaitedPositionRequest) {
  GoOnlineWithOffset();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  ASSERT_TRUE(PrinterOnline && Find<QCheckBox>("CheckBoxConrolTemp")->isChecked());
  positionReply.clear();
  std::string beforeAnswer;
  QTimer::singleShot(600, &Form(), [&] {
    beforeAnswer = printer.Received();
    printer.Write(kPositionReply);
  });
  printer.ClearReceived();
  Form().FeedPage->Timer1->start(20);  // dozens of ticks fall inside the wait
  Find<QPushButton>("ButtonBedItNull")->click();
  Form().FeedPage->Timer1->stop();

  EXPECT_EQ(beforeAnswer, "M114\r\n") << "no query may be sent while the position is awaited";
  EXPECT_DOUBLE_EQ(ProbeOffset.Z, -1.2) << "the position answer reached the request";
  EXPECT_EQ(NoticeText(), "");
}

}  // namespace
