// What a notice does to the keyboard and how much room its padded text gets: a fault notice leaves
// the keyboard with the faulty field, and the spaces that frame a notice's text take their room.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

#include "support/event_wait.h"
#include "ui/checks.h"
#include "ui/notice.h"
#include "ui/popup.h"

namespace {

class NoticeKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(200, 200, 300, 200);
    edit_ = new QLineEdit(QStringLiteral("25o00"), window_.get());
    edit_->setGeometry(10, 60, 80, 24);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window_.get(); }));
  }

  void TearDown() override {
    ClosePopUpMsg();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<QWidget> window_;
  QLineEdit* edit_ = nullptr;
};

// On X11 a newly mapped window that asked for activation gets it only once it is on screen, after
// the field has been given the focus back; a notice that asked at all would end up with the
// keyboard and swallow what the user types to correct the entry. So the window system is told
// that the notice takes no keyboard and is shown without activation.
TEST_F(NoticeKeyboardTest, FaultNoticeLeavesTheKeyboardWithTheField) {
  EXPECT_FALSE(CheckIntEdit(edit_));
  QPointer<TForm1000> notice = PopUpWindow();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  ASSERT_NE(notice->windowHandle(), nullptr);
  EXPECT_TRUE(notice->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus)
      << "a notice that cannot be dismissed never takes the keyboard";
  EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating)) << "and is not activated when shown";
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit_; })) << "the focus goes back to the field";
  EXPECT_EQ(QApplication::activeWindow(), window_.get()) << "the window of the faulty field keeps the keyboard";
}

TEST_F(NoticeKeyboardTest, DismissibleNoticeAfterAFaultNoticeTakesActivation) {
  EXPECT_FALSE(CheckIntEdit(edit_));
  ShowNotice(QStringLiteral("Принтер отключен."), true, TooltipColour());
  QPointer<TForm1000> notice = PopUpWindow();
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == notice; }))
      << "a dismissible notice is activated, so turning back to the main window dismisses it";
  window_->activateWindow();
  EXPECT_TRUE(WaitUntil([&] { return PopUpWindow() == nullptr; }));
}

// ShowNotice frames its text with five spaces on each side; a label sized by its visible text
// alone would put the last letter against the right edge.
TEST_F(NoticeKeyboardTest, SpacesAfterTheTextTakeTheirRoom) {
  ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
  TForm1000* notice = PopUpWindow();
  ASSERT_NE(notice, nullptr);
  const QFontMetrics metrics(notice->Label1->font());
  const QString framedLine = QStringLiteral("     Сохранено.     ");
  EXPECT_GE(notice->Label1->width(), metrics.horizontalAdvance(framedLine))
      << "the notice is as wide as its text with the spaces on both sides";
  EXPECT_GT(notice->Label1->width(), metrics.horizontalAdvance(QStringLiteral("     Сохранено.")))
      << "the spaces after the text count";
  EXPECT_EQ(notice->size(), notice->Label1->size() + QSize(4, 4)) << "the window is its text plus the frame";
}

}  // namespace
