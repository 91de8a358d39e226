// Enter anywhere in the window sends the typed command, as the window's default button would: in an
// entry, a check box, the port field. Enter in a memo stays a line break and a focused push button
// clicks itself.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

class TEnterKeyRouter : public QObject {
  Q_OBJECT

 public:
  // Watches every control of `window` that passes Enter on; `press` is the default button's handler.
  TEnterKeyRouter(QWidget* window, std::function<void()> press);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> press_;
};
