// What the user does in the widget and window tests: clicks and key presses delivered through the
// application, and modal message boxes answered so that no test blocks on one.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

class QWidget;

// A left click (press and release) at `pos` of `widget`, delivered through the application so
// that unhandled mouse events travel up to the parents as real ones do.
void Click(QWidget* widget, QPoint pos);
// A left click in the middle of `widget`.
void Click(QWidget* widget);

// A key press and release, as the keyboard delivers them.
void PressKey(QWidget* widget, int key);

// While alive, closes every modal message box that opens (as if OK were pressed) and keeps what
// it showed. A box is answered once it has been open for `answerAfterMs`.
class MessageBoxAnswerer {
 public:
  struct Seen {
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };

  explicit MessageBoxAnswerer(int answerAfterMs = 0);

  const std::vector<Seen>& seen() const { return seen_; }

 private:
  void AnswerOpenBox();

  int answerAfterMs_;
  QTimer timer_;
  QPointer<QMessageBox> opening_;
  QElapsedTimer openFor_;
  QPointer<QMessageBox> answered_;
  std::vector<Seen> seen_;
};
