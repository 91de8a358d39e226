// The notice window: one window reused, sized to its text, placed by mode, closed by its timer or by
// dismissal, and the hooks.
#include "ui/popup.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "ui/notice.h"
#include "support/event_wait.h"
#include "support/widget_input.h"

namespace {

// Checks the notice window: ShowPopUpMsg and ShowNotice fill it, PopUpWindow gives the current one
// or null, and ClosePopUpMsg, a click, a timer or a change of activation ends it. A notice on
// screen is reused by the next, which may inherit its countdown, so several tests show two in a
// row. The fixture supplies a main window, found by its object name, and another window to
// activate. Placement is checked by a table of cases, each with its own formula. Timers and
// activation work through the event loop, so the tests wait for them.
const QColor kBlue{0, 0, 255};

// The full screen area, taskbar included, and not availableGeometry; the expected positions below
// are worked out from the same rectangle.
QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

// A text wider than any screen the tests run on.
QString WideText() { return QString(400, QLatin1Char('W')); }

int CountNoticeWindows() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // A closed window that still waits for its deletion remains in the list of top-level widgets,
    // so hidden ones must not be counted.
    if (widget->objectName() == QLatin1String("Form1000") && !widget->isHidden()) ++count;
  }
  return count;
}

class PopupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ClosePopUpMsg();
    // The hooks are shared by the whole program, and tests set them to lambdas that refer to local
    // variables; one left in place would be called after those variables are gone.
    PopUpKeyHandler = nullptr;
    PopUpClickHandler = nullptr;
    main_.reset();
    other_.reset();
    // deleteLater only posts an event, so the deletions are carried out here; otherwise a closed
    // window could live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A stand-in for the program's main window, found by its object name.
  QWidget* MakeMainWindow(const QRect& geometry, bool visible) {
    main_ = std::make_unique<QWidget>();
    main_->setObjectName(QStringLiteral("Form1"));
    main_->setGeometry(geometry);
    // Without show the window exists but is hidden, which is a different placement case from
    // having no main window at all.
    if (visible) main_->show();
    return main_.get();
  }

  // Has no object name, so it cannot be taken for the main window; it serves to take the
  // activation away from a notice.
  QWidget* MakeOtherWindow() {
    other_ = std::make_unique<QWidget>();
    other_->setGeometry(50, 50, 200, 100);
    other_->show();
    return other_.get();
  }

  std::unique_ptr<QWidget> main_;
  std::unique_ptr<QWidget> other_;
};

TEST_F(PopupTest, LaterNoticeTakesOverTheOneWindow) {
  ShowPopUpMsg(QStringLiteral("первый"), 0, true, 10, 20, kLightRed);
  // A QPointer turns null when its window is deleted, so the comparison below cannot be met by a
  // new window that happens to get the same address.
  QPointer<TForm1000> first = PopUpWindow();
  ASSERT_NE(first, nullptr);
  ShowPopUpMsg(QStringLiteral("второй"), 0, false, 30, 40, kBlue);
  EXPECT_EQ(PopUpWindow(), first) << "a notice on screen must be reused, not a second window";
  EXPECT_EQ(CountNoticeWindows(), 1) << "there is never more than one notice window";
  EXPECT_EQ(first->Text(), QStringLiteral("второй"));
  EXPECT_EQ(first->Panel1->palette().color(QPalette::Window), kBlue) << "the panel takes the new colour";
  EXPECT_EQ(first->pos(), QPoint(30, 40)) << "Top >= 0 puts the corner at (Left, Top)";
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint) << "a non-dismissible notice stays on top";
  ShowPopUpMsg(QStringLiteral("третий"), 0, true, 30, 40, kBlue);
  EXPECT_FALSE(first->windowFlags() & Qt::WindowStaysOnTopHint) << "a dismissible notice is an ordinary window";
  // Changing the window flags of a visible QWidget hides it, so this fails unless the notice is
  // shown again after such a change.
  EXPECT_TRUE(first->isVisible()) << "changing the kind keeps the notice on screen";
}

TEST_F(PopupTest, WindowIsExactlyTheTextAndItsFrame) {
  ShowPopUpMsg(QStringLiteral("строка\rещё одна, длиннее"), 0, true, 0, 0, kLightRed);
  TForm1000* window = PopUpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Label1->text(), QStringLiteral("строка\nещё одна, длиннее"))
      << "a carriage return starts a new line";
  EXPECT_EQ(window->Label1->pos(), QPoint(2, 2)) << "the text sits inside the 2-px frame";
  // The frame counts on both sides: a label of 100 by 30 needs a window of 104 by 34.
  EXPECT_EQ(window->size(), window->Label1->size() + QSize(4, 4)) << "the window is its text plus the frame";
  EXPECT_EQ(window->Panel1->geometry(), window->rect()) << "the panel fills the window";
  const int oneLine = window->Label1->fontMetrics().height();
  EXPECT_GE(window->Label1->height(), 2 * oneLine) << "both lines are shown";
  EXPECT_EQ(window->Label1->font().pixelSize(), 13);
}

TEST_F(PopupTest, ShowNoticePadsTheTextAndHasNoTimeLimit) {
  ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
  TForm1000* window = PopUpWindow();
  ASSERT_NE(window, nullptr);
  // Text keeps the carriage returns as they were given, while the label, as the test above shows,
  // holds newlines in their place.
  EXPECT_EQ(window->Text(), QStringLiteral("\r     Сохранено.     \r"))
      << "a line break and five spaces stand on each side of the text, nothing else";
  EXPECT_FALSE(window->Timer1->isActive()) << "a notice has no time limit";
  EXPECT_EQ(window->Panel1->palette().color(QPalette::Window), QGuiApplication::palette().color(QPalette::ToolTipBase));
  const int oneLine = window->Label1->fontMetrics().height();
  // The leading and the trailing break each add an empty line, which makes three with the text
  // itself.
  EXPECT_GE(window->Label1->height(), 3 * oneLine) << "the padding lines are part of the notice";
}

TEST_F(PopupTest, FontGivenReplacesTheTextFontUntilTheWindowIsClosed) {
  QFont big(QStringLiteral("Arial"));
  // Only the pixel size is compared later, so the test does not depend on the Arial family being
  // installed.
  big.setPixelSize(30);
  ShowPopUpMsg(QStringLiteral("крупно"), 0, true, 0, 0, kLightRed, &big);
  ASSERT_NE(PopUpWindow(), nullptr);
  EXPECT_EQ(PopUpWindow()->Label1->font().pixelSize(), 30);
  // Needed for the second half: the call after it gives no font and must not meet the window that
  // still has the large one.
  ClosePopUpMsg();
  ShowPopUpMsg(QStringLiteral("обычно"), 0, true, 0, 0, kLightRed);
  EXPECT_EQ(PopUpWindow()->Label1->font().pixelSize(), 13) << "a new window starts from the layout's font";
}

// Where a notice lands for each placement mode and main-window situation.
struct PlacementCase {
  const char* name;
  int top;                           // the placement mode
  QRect (*mainWindow)(QRect screen);  // null: the program has no main window yet
  bool mainVisible;
  bool wide;                         // the text is wider than the screen
  // Receives the real size of the notice, so the expected corner does not depend on the fonts of
  // the machine.
  QPoint (*expected)(QSize notice, QRect screen, QRect main);
};

// googletest finds this function by the type of its argument and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// Takes over the TearDown of PopupTest, so each case starts without windows; otherwise "no main"
// could find the main window left by the case before it.
class PopupPlacementTest : public PopupTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PopupPlacementTest, LandsWhereTheModeSays) {
  const PlacementCase& c = GetParam();
  QRect main;
  // frameGeometry includes the title bar and borders where the window system adds them. Without a
  // main window the rectangle stays empty, and the formulas of those cases do not use it.
  if (c.mainWindow) main = MakeMainWindow(c.mainWindow(Screen()), c.mainVisible)->frameGeometry();
  // The pointer is moved off the centre so that centring on it and centring on the screen give
  // different results. The "hidden main" case repeats the offset (37, -21), so the two must change
  // together.
  QCursor::setPos(Screen().center() + QPoint(37, -21));
  // Left is 5 in every case and appears in none of the formulas: with a negative Top it must have
  // no influence.
  ShowPopUpMsg(c.wide ? WideText() : QStringLiteral("\r     Сообщение     \r"), 0, true, 5, c.top, kLightRed);
  TForm1000* window = PopUpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->pos(), c.expected(window->size(), Screen(), main)) << "placement rule of " << c.name;
}

QPoint CentredOn(QSize notice, QRect area) {
  // Integer division drops the fraction towards zero: a notice of 1005 in an area of 1000 starts
  // at -5 / 2 = -2, not -3. Positions are compared exactly, so the placement has to round the same
  // way.
  return {area.left() + (area.width() - notice.width()) / 2, area.top() + (area.height() - notice.height()) / 2};
}

QRect MainOnScreen(QRect screen) { return {screen.left() + 100, screen.top() + 80, 400, 300}; }
// Three quarters of it lie beyond the right edge, half beyond the bottom.
QRect MainPartlyOffScreen(QRect screen) { return {screen.right() + 1 - 100, screen.bottom() + 1 - 150, 400, 300}; }

INSTANTIATE_TEST_SUITE_P(
    Modes, PopupPlacementTest,
    ::testing::Values(
        // -1 with the main window on screen: centred on its outer bounds.
        PlacementCase{"main", -1, MainOnScreen, true, false,
                      [](QSize n, QRect, QRect m) { return CentredOn(n, m); }},
        // -1 with the main window partly beyond the right and bottom edges: pulled back inside.
        PlacementCase{"pulled", -1, MainPartlyOffScreen, true, false,
                      [](QSize n, QRect s, QRect) {
                        // QRect::right() is left + width - 1, so 1 is added to get the edge. On a
                        // screen 1920 wide starting at 0 it is 1919, and a notice 200 wide lands
                        // at 1920 - 200 = 1720, ending on the last pixel.
                        return QPoint(s.right() + 1 - n.width(), s.bottom() + 1 - n.height());
                      }},
        // -1 with a notice wider than the screen: the left edge is 0.
        PlacementCase{"wide", -1, MainOnScreen, true, true,
                      [](QSize n, QRect s, QRect m) { return QPoint(s.left(), CentredOn(n, m).y()); }},
        // -1 before the main window exists: centred on the screen.
        PlacementCase{"no main", -1, nullptr, false, false,
                      [](QSize n, QRect s, QRect) { return CentredOn(n, s); }},
        // -1 with the main window hidden: centred on the mouse pointer.
        PlacementCase{"hidden main", -1, MainOnScreen, false, false,
                      [](QSize n, QRect s, QRect) {
                        const QPoint p = s.center() + QPoint(37, -21);
                        return QPoint(p.x() - n.width() / 2, p.y() - n.height() / 2);
                      }},
        // -2: centred on the screen, whatever the main window.
        PlacementCase{"screen", -2, MainOnScreen, true, false,
                      [](QSize n, QRect s, QRect) { return CentredOn(n, s); }},
        // -2 with a notice wider than the screen: centred, not pulled back (left edge negative).
        PlacementCase{"screen wide", -2, nullptr, false, true,
                      [](QSize n, QRect s, QRect) { return CentredOn(n, s); }}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
      std::string name = info.param.name;
      // googletest allows only letters, digits and underscores in a test name, so "hidden main"
      // becomes hidden_main. The names must also stay different from one another.
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(PopupTest, WideNoticeInScreenModeReallyLeavesTheScreen) {
  // The "screen wide" case takes its expected corner from the size of the notice and would pass
  // even if the text fitted; this test makes sure that the text is too wide.
  ShowPopUpMsg(WideText(), 0, true, 0, -2, kLightRed);
  ASSERT_NE(PopUpWindow(), nullptr);
  EXPECT_LT(PopUpWindow()->x(), Screen().left()) << "mode -2 does not keep the notice on the screen";
}

TEST_F(PopupTest, TimerClosesTheNotice) {
  ShowPopUpMsg(QStringLiteral("ненадолго"), 1, false, 0, 0, kLightRed);
  QPointer<TForm1000> window = PopUpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Timer1->isActive());
  EXPECT_EQ(window->Timer1->interval(), 1000) << "seconds are turned into milliseconds";
  EXPECT_TRUE(WaitUntil([&] { return PopUpWindow() == nullptr; }));
  // PopUpWindow returning null does not yet mean that the window is deleted, so the object itself
  // is awaited as well.
  EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }));
}

TEST_F(PopupTest, ShowNoticeLeavesARunningCountdownAlone) {
  ShowPopUpMsg(QStringLiteral(" Здесь должно быть целое число "), 3, false, 0, 0, kLightRed);
  WaitFor(1000);
  ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
  ASSERT_NE(PopUpWindow(), nullptr);
  // After 1000 of 3000 ms about 2000 remain, while a restart would show nearly 3000; 2500 lies
  // midway. A stopped timer reports -1 and would pass too, so the wait below is needed to show
  // that the countdown still runs.
  EXPECT_LE(PopUpWindow()->Timer1->remainingTime(), 2500) << "a notice without time limit must not restart the countdown";
  // A notice without a time limit never closes by itself: only the earlier countdown can close it.
  EXPECT_TRUE(WaitUntil([&] { return PopUpWindow() == nullptr; }));
}

TEST_F(PopupTest, TimedNoticeRestartsTheCountdown) {
  ShowPopUpMsg(QStringLiteral("первый"), 3, false, 0, 0, kLightRed);
  WaitFor(1000);
  ShowPopUpMsg(QStringLiteral("второй"), 3, false, 0, 0, kLightRed);
  ASSERT_NE(PopUpWindow(), nullptr);
  // The counterpart of the test above: without a restart only about 2000 ms would remain.
  EXPECT_GT(PopUpWindow()->Timer1->remainingTime(), 2500) << "a timed notice counts its seconds afresh";
}

TEST_F(PopupTest, HugeSecondsDoNotOverflowTheInterval) {
  // The interval is an int in milliseconds, and this many seconds times 1000 does not fit: cut to
  // 32 bits, the product 2147483647 * 1000 would become -1000. The value has to be limited before
  // it reaches the timer.
  ShowPopUpMsg(QStringLiteral("долго"), std::numeric_limits<int>::max(), false, 0, 0, kLightRed);
  ASSERT_NE(PopUpWindow(), nullptr);
  EXPECT_GT(PopUpWindow()->Timer1->interval(), 0) << "a long time limit stays a long, positive interval";
}

TEST_F(PopupTest, ClickOnTextDismissesOnlyADismissibleNotice) {
  ShowPopUpMsg(QStringLiteral("нельзя убрать"), 0, false, 0, 0, kLightRed);
  Click(PopUpWindow()->Label1);
  EXPECT_NE(PopUpWindow(), nullptr) << "a non-dismissible notice ignores clicks";
  // Takes over the window that has just ignored a click, so the same label must now follow the
  // rule of the latest notice.
  ShowNotice(QStringLiteral("можно убрать"), true, kLightRed);
  QPointer<TForm1000> window = PopUpWindow();
  Click(window->Label1);
  // The notice is gone for callers at once, but its deletion is awaited separately: the label is
  // still handling the mouse event, and destroying it there would pull it from under its own
  // handler.
  EXPECT_EQ(PopUpWindow(), nullptr) << "a click on the text dismisses the notice";
  EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }));
}

TEST_F(PopupTest, HooksGetKeysAndClicksOutsideTheText) {
  std::vector<int> keys;
  TForm1000* clicked = nullptr;
  PopUpKeyHandler = [&](int key) { keys.push_back(key); };
  PopUpClickHandler = [&](TForm1000* window) { clicked = window; };
  ShowNotice(QStringLiteral("крючки"), true, kLightRed);
  TForm1000* window = PopUpWindow();
  PressKey(window, Qt::Key_Escape);
  // The point (1, 1) lies in the 2-pixel frame, as the label starts only at (2, 2).
  Click(window, QPoint(1, 1));
  EXPECT_EQ(keys, std::vector<int>{Qt::Key_Escape}) << "the key hook gets the key code";
  EXPECT_EQ(clicked, window) << "a click on the frame goes to the click hook with the window";
  // Escape has been pressed by now as well, so this also shows that the key closes nothing by
  // itself; what it does is left to the hook.
  EXPECT_EQ(PopUpWindow(), window) << "a click outside the text does not dismiss";
}

TEST_F(PopupTest, UnsetHooksIgnoreKeysAndFrameClicks) {
  ShowNotice(QStringLiteral("без крючков"), true, kLightRed);
  TForm1000* window = PopUpWindow();
  // No hook is set here, since TearDown clears both after each test, so the window has to check a
  // hook before calling it.
  PressKey(window, Qt::Key_A);
  Click(window, QPoint(1, 1));
  EXPECT_EQ(PopUpWindow(), window);
}

TEST_F(PopupTest, ActivatingAnotherProgramWindowDismisses) {
  // Made before the notice, because a window shown later could take the activation and dismiss the
  // notice too early.
  QWidget* other = MakeOtherWindow();
  ShowNotice(QStringLiteral("Принтер отключен."), true, TooltipColour());
  QPointer<TForm1000> window = PopUpWindow();
  // The window system grants activation with a delay, and a notice can lose only what it has:
  // without this wait the switch below might come before the notice was ever active.
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));
  other->activateWindow();
  EXPECT_TRUE(WaitUntil([&] { return PopUpWindow() == nullptr; }));
}

TEST_F(PopupTest, NonDismissibleNoticeSurvivesActivationElsewhere) {
  QWidget* other = MakeOtherWindow();
  // The notice window is active from a dismissible notice when the lasting one takes it over.
  ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
  TForm1000* window = PopUpWindow();
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));
  // Changes the kind of the window while it is active, so the loss of activation that follows has
  // to be judged by the present kind and not by the one it had when activated.
  ShowNotice(QStringLiteral("Тест может занять длительное время, подождите, пожалуйста..."), false, TooltipColour());
  ASSERT_EQ(PopUpWindow(), window);
  other->activateWindow();
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == other; }));
  // Handles what the switch may have left in the queue, so that a closing wrongly posted there
  // would happen before the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(PopUpWindow(), window) << "only a later notice or the timer removes a non-dismissible notice";
  EXPECT_TRUE(window->isVisible());
}

TEST_F(PopupTest, SwitchingToAnotherApplicationKeepsTheNotice) {
  ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
  TForm1000* window = PopUpWindow();
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));
  // Here no other window of the program takes over, unlike in the tests above; losing the
  // activation alone must not count as dismissal.
  QApplication::setActiveWindow(nullptr);  // no window of this program is active any more
  QCoreApplication::processEvents();
  EXPECT_EQ(PopUpWindow(), window) << "turning to another application does not dismiss";
}

TEST_F(PopupTest, NoticeOnScreenDoesNotKeepTheProgramRunning) {
  bool lastWindowClosed = false;
  const auto connection = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastWindowClosed = true; });
  QWidget* main = MakeMainWindow(QRect(100, 80, 400, 300), true);
  ShowNotice(QStringLiteral("Тест может занять длительное время, подождите, пожалуйста..."), false, TooltipColour());
  // The program's own loop, ended by the last window closing or, failing that, by the guard.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
  // If the guard has to end the loop, lastWindowClosed stays false, so the test fails instead of
  // hanging.
  guard.start(3000);
  // The zero delay puts the close off until exec runs. A quit requested before the loop starts has
  // no effect, so closing directly would leave the loop waiting for the guard.
  QTimer::singleShot(0, main, &QWidget::close);
  QApplication::exec();
  // The lambda writes to a local variable while qApp lives on, so the connection must end before
  // this function returns.
  QObject::disconnect(connection);
  EXPECT_TRUE(lastWindowClosed) << "closing the main window ends the program even with a notice on screen";
}

TEST_F(PopupTest, CloseWithoutNoticeDoesNothing) {
  // TearDown makes the same call after each test, including those whose notice is already gone, so
  // it must do no harm without a window.
  ClosePopUpMsg();
  EXPECT_EQ(PopUpWindow(), nullptr);
}

}  // namespace
