// Helpers for the widget tests: waiting on the real event loop, synthetic clicks and keys, and
// answering modal message boxes so that no test blocks on one.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace uitest {

// Generous: the machine is small, shared and runs the tests under sanitizers.
constexpr int kEventuallyMs = 10000;
constexpr int kPollMs = 10;

// Pumps events until `done` holds or the time is up; returns `done()` at the end.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kEventuallyMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

// Pumps events for at least `ms` milliseconds.
inline void Wait(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    QThread::msleep(1);
  }
}

// A left click (press and release) at `pos` of `widget`, delivered through the application so
// that unhandled mouse events travel up to the parents as real ones do.
inline void Click(QWidget* widget, QPoint pos) {
  const QPointF local(pos);
  const QPointF global(widget->mapToGlobal(pos));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

inline void Click(QWidget* widget) { Click(widget, widget->rect().center()); }

inline void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// While alive, closes every modal message box that opens (as if OK were pressed) and keeps what
// it showed. A box is answered once it has been open for `answerAfterMs`.
class MessageBoxAnswerer {
 public:
  struct Seen {
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };

  explicit MessageBoxAnswerer(int answerAfterMs = 0) : answerAfterMs_(answerAfterMs) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenBox(); });
    timer_.start(kPollMs);
  }

  const std::vector<Seen>& seen() const { return seen_; }

 private:
  void AnswerOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == answered_) return;
    if (box != opening_) {
      opening_ = box;
      openFor_.start();
    }
    if (openFor_.elapsed() < answerAfterMs_) return;
    answered_ = box;
    seen_.push_back({box->text(), box->icon(), box->standardButtons()});
    box->done(QMessageBox::Ok);
  }

  int answerAfterMs_;
  QTimer timer_;
  QPointer<QMessageBox> opening_;
  QElapsedTimer openFor_;
  QPointer<QMessageBox> answered_;
  std::vector<Seen> seen_;
};

}  // namespace uitest
