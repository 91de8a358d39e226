/*
 * Plays the user by sending mouse and key events straight to a widget, and by closing modal
 * message boxes from a timer. The timer keeps firing inside a box's own nested event loop, where
 * the test's code is held up.
 */
#include "support/widget_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// How often an open message box is looked for.
constexpr int kBoxPollMs = 10;

}  // namespace

void Click(QWidget* widget, QPoint pos) {
  const QPointF local(pos);
  const QPointF global(widget->mapToGlobal(pos));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // On release the left button is the one that changed, while the set of buttons still held is
  // already empty.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

void Click(QWidget* widget) { Click(widget, widget->rect().center()); }

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

MessageBoxAnswerer::MessageBoxAnswerer(int answerAfterMs) : answerAfterMs_(answerAfterMs) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenBox(); });
  timer_.start(kBoxPollMs);
}

void MessageBoxAnswerer::AnswerOpenBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // Each box is recorded once even if it is still active at the next tick. The QPointer turns null
  // when the box is deleted, so a later box at the same address counts as new.
  if (box == nullptr || box == answered_) return;
  if (box != opening_) {
    opening_ = box;
    openFor_.start();
  }
  if (openFor_.elapsed() < answerAfterMs_) return;
  answered_ = box;
  seen_.push_back({box->text(), box->icon(), box->standardButtons()});
  box->done(QMessageBox::Ok);
}
