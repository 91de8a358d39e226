// The top-level handler: an exception ending a user action is shown in an error box, the program
// goes on, and an error raised while that box is open does not stack a second box.
#include "ui/app_error.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/event_wait.h"
#include "support/widget_input.h"

namespace {

TEST(AppErrorTest, ExceptionMessageIsShownInAnErrorBox) {
  MessageBoxAnswerer answerer;
  const bool delivered = RunReportingErrors([]() -> bool { throw std::runtime_error("Нет подключения к принтеру."); });
  EXPECT_FALSE(delivered) << "a failed delivery counts as not handled";
  ASSERT_EQ(answerer.seen().size(), 1u) << "the failure is shown once";
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Нет подключения к принтеру.")) << "the message is the exception's, read as UTF-8";
  EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(answerer.seen()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// A widget whose event handler fails, as a handler reading an unchecked entry does.
class FailingWidget : public QWidget {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::invalid_argument("'abc' не является числом.");
    return QWidget::event(e);
  }
};

TEST(AppErrorTest, ExceptionUnwindsThroughTheToolkitsDelivery) {
  MessageBoxAnswerer answerer;
  FailingWidget widget;
  QEvent event(QEvent::User);
  // TApplication::notify wraps this delivery: the exception must travel back through the toolkit.
  EXPECT_FALSE(RunReportingErrors([&] { return QCoreApplication::sendEvent(&widget, &event); }));
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("'abc' не является числом."));
}

TEST(AppErrorTest, ForeignExceptionGetsAGeneralMessage) {
  MessageBoxAnswerer answerer;
  EXPECT_FALSE(RunReportingErrors([]() -> bool { throw 42; }));
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Неизвестная ошибка."));
}

TEST(AppErrorTest, NormalDeliveryPassesItsResultAndShowsNothing) {
  MessageBoxAnswerer answerer;
  EXPECT_TRUE(RunReportingErrors([] { return true; }));
  EXPECT_FALSE(RunReportingErrors([] { return false; }));
  WaitFor(50);
  EXPECT_TRUE(answerer.seen().empty());
}

TEST(AppErrorTest, ErrorWhileTheBoxIsOpenDoesNotOpenASecondBox) {
  // Generous: the first box must still be open when the nested failure happens.
  MessageBoxAnswerer answerer(500);
  bool firstBoxOpen = false;
  bool nestedResult = true;
  QTimer::singleShot(0, [&] {
    firstBoxOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    nestedResult = RunReportingErrors([]() -> bool { throw std::runtime_error("вторая"); });
  });
  RunReportingErrors([]() -> bool { throw std::runtime_error("первая"); });
  ASSERT_TRUE(firstBoxOpen) << "the nested failure happened inside the first box";
  EXPECT_FALSE(nestedResult);
  ASSERT_EQ(answerer.seen().size(), 1u) << "a failure while the box is open stacks no second box";
  EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("первая"));
  // The guard is released: a later failure is shown again.
  MessageBoxAnswerer later;
  RunReportingErrors([]() -> bool { throw std::runtime_error("третья"); });
  ASSERT_EQ(later.seen().size(), 1u);
  EXPECT_EQ(later.seen()[0].text, QStringLiteral("третья"));
}

}  // namespace
