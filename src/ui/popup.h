// Popup notices (module PopUpMsg_f): the single borderless notice window TForm1000.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QTimer;
class TForm1000;

// Shows `text` in the one notice window, creating it on first use. `seconds` > 0 closes it after
// that time (a running countdown starts over); `closeOnDeactivate` makes it dismissible by a click
// on its text or by activating another window of the program, otherwise it stays on top.
// `top` >= 0 places it at (left, top); -1 centres it on the main window; -2 on the screen.
void ShowPopUpMsg(const QString& text, int seconds, bool closeOnDeactivate, int left, int top,
                  const QColor& colour, const QFont* font = nullptr);
void ClosePopUpMsg();

// The notice window on screen, or nullptr.
TForm1000* PopUpWindow();

// Optional hooks: a key pressed in the notice window, a click on its surface outside the text.
extern std::function<void(int key)> PopUpKeyHandler;
extern std::function<void(TForm1000*)> PopUpClickHandler;

// The notice window: a framed, coloured panel holding one label, exactly as large as its text.
class TForm1000 : public QWidget {
  Q_OBJECT

 public:
  TForm1000();

  // The text as the caller gave it; a carriage return in it starts a new line on screen.
  const QString& Text() const { return text_; }
  void SetText(const QString& text);
  void SetColour(const QColor& colour);
  // Sizes the panel and the window to the label's text plus the frame.
  void FitToText();

  QFrame* Panel1;
  QLabel* Label1;
  QTimer* Timer1;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void FormDeactivate();
  void Label1Click();
  void Timer1Timer();
  void FormKeyDown(int key);
  void FormClick();

  QString text_;
};
