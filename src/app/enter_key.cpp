/*
 * Redirects Enter from the window's controls to one handler through an event filter. The
 * constructor picks the controls to watch once, so those created later are not covered. The filter
 * applies the same test again on each Enter press, and other events go on to the control
 * unchanged.
 */
#include "app/enter_key.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <utility>

namespace {

bool PassesEnterToDefaultButton(const QWidget* widget) {
  if (widget->focusPolicy() == Qt::NoFocus) return false;
  if (qobject_cast<const QPushButton*>(widget) != nullptr) return false;
  if (qobject_cast<const QPlainTextEdit*>(widget) != nullptr) return false;
  // The line edit inside the combo box hands its keys to the combo box, which is watched itself.
  if (qobject_cast<const QComboBox*>(widget->parentWidget()) != nullptr) return false;
  return true;
}

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  // Key_Return is the main key and Key_Enter the one on the keypad.
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TEnterKeyRouter::TEnterKeyRouter(QWidget* window, std::function<void()> press)
    : QObject(window), press_(std::move(press)) {
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (PassesEnterToDefaultButton(widget)) widget->installEventFilter(this);
  }
}

bool TEnterKeyRouter::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnter(event)) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && PassesEnterToDefaultButton(widget)) {
      press_();
      // Swallows the key press, so the control does not act on Enter as well.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}
