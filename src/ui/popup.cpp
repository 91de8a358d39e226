// Popup notices (module PopUpMsg_f): one borderless notice window, created on first use and reused
// by every later notice until it is closed.
#include "ui/popup.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <limits>

std::function<void(int key)> PopUpKeyHandler;
std::function<void(TForm1000*)> PopUpClickHandler;

namespace {

constexpr int kFontPixelSize = 13;
constexpr int kFrameWidthPx = 2;
constexpr int kTopAtPosition = 0;  // Top >= 0: at (Left, Top)
constexpr int kTopCentreOnMainWindow = -1;
constexpr int kTopCentreOnScreen = -2;
constexpr int kMillisecondsPerSecond = 1000;
// Longest countdown a timer interval (int milliseconds) can hold.
constexpr int kMaxSeconds = std::numeric_limits<int>::max() / kMillisecondsPerSecond;
const QString kMainWindowName = QStringLiteral("Form1");

QPointer<TForm1000> gWindow;
bool gCloseOnDeactivate = false;
// Set while ShowPopUpMsg rearranges the window, so that its own activation changes never close it.
bool gShowing = false;

constexpr Qt::WindowFlags kBaseFlags = Qt::Tool | Qt::FramelessWindowHint;

// The main window lives in the application layer; it is found by its object name.
QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == kMainWindowName) return widget;
  }
  return nullptr;
}

QRect PrimaryScreenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

// A notice that cannot be dismissed stays on top and never takes the keyboard: the input checks
// give the focus back to the faulty field while their notice is still on screen, and on X11 a
// window that activates itself once it is mapped would take the focus from the field again.
constexpr Qt::WindowFlags kStayOnTopFlags =
    kBaseFlags | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

// A visible window is told directly, since setWindowFlags would hide it and hand its activation
// to another window of the program.
void SetStaysOnTop(TForm1000* window, bool onTop) {
  window->setAttribute(Qt::WA_ShowWithoutActivating, onTop);
  const Qt::WindowFlags flags = onTop ? kStayOnTopFlags : kBaseFlags;
  if (window->windowFlags() == flags) return;
  if (window->windowHandle()) {
    window->overrideWindowFlags(flags);
    window->windowHandle()->setFlags(flags);
  } else {
    window->setWindowFlags(flags);
  }
}

// Centres a w × h window on the main window (or where it can) and pulls it inside the screen.
QPoint PlaceOnMainWindow(QSize size) {
  const QRect screen = PrimaryScreenRect();
  const int w = size.width();
  const int h = size.height();
  int left = 0;
  int top = 0;
  const QWidget* main = MainWindow();
  if (!main) {
    left = screen.left() + (screen.width() - w) / 2;
    top = screen.top() + (screen.height() - h) / 2;
  } else if (main->isVisible()) {
    const QRect bounds = main->frameGeometry();
    left = bounds.left() + (bounds.width() - w) / 2;
    top = bounds.top() + (bounds.height() - h) / 2;
  } else {
    const QPoint pointer = QCursor::pos();
    left = pointer.x() - w / 2;
    top = pointer.y() - h / 2;
  }
  if (left + w > screen.left() + screen.width()) left = screen.left() + screen.width() - w;
  if (top + h > screen.top() + screen.height()) top = screen.top() + screen.height() - h;
  if (left < screen.left()) left = screen.left();
  if (top < screen.top()) top = screen.top();
  return {left, top};
}

QPoint PlaceOnScreen(QSize size) {
  const QRect screen = PrimaryScreenRect();
  return {screen.left() + (screen.width() - size.width()) / 2,
          screen.top() + (screen.height() - size.height()) / 2};
}

}  // namespace

TForm1000::TForm1000()
    : QWidget(nullptr, kBaseFlags),
      Panel1(new QFrame(this)),
      Label1(new QLabel(Panel1)),
      Timer1(new QTimer(this)) {
  setObjectName(QStringLiteral("Form1000"));
  // A notice left on screen must not keep the program running once the main window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(kFontPixelSize);
  setFont(font);

  Panel1->setObjectName(QStringLiteral("Panel1"));
  // A raised outer and a sunken inner bevel of 1 px each: a 2-px ridge around the text.
  Panel1->setFrameStyle(QFrame::Box | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);
  Panel1->setAutoFillBackground(true);

  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label1->move(kFrameWidthPx, kFrameWidthPx);

  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, &TForm1000::Timer1Timer);
}

void TForm1000::SetText(const QString& text) {
  text_ = text;
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Label1->setText(shown);
}

void TForm1000::SetColour(const QColor& colour) {
  QPalette palette = Panel1->palette();
  palette.setColor(QPalette::Window, colour);
  Panel1->setPalette(palette);
}

void TForm1000::FitToText() {
  Label1->adjustSize();
  // The label's own size leaves out spaces at the end of a line, and notices pad their text with
  // spaces on both sides.
  const QFontMetrics metrics(Label1->font());
  int widthPx = Label1->width();
  for (const QString& line : Label1->text().split(QLatin1Char('\n'))) {
    widthPx = std::max(widthPx, metrics.horizontalAdvance(line));
  }
  Label1->resize(widthPx, Label1->height());
  const QSize size = Label1->size() + QSize(2 * kFrameWidthPx, 2 * kFrameWidthPx);
  Panel1->setGeometry(QRect(QPoint(0, 0), size));
  setFixedSize(size);
}

bool TForm1000::event(QEvent* e) {
  // A deactivation with no active window left means the user turned to another application.
  if (e->type() == QEvent::WindowDeactivate && !gShowing) {
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this) FormDeactivate();
  }
  return QWidget::event(e);
}

void TForm1000::keyPressEvent(QKeyEvent* e) {
  FormKeyDown(e->key());
  QWidget::keyPressEvent(e);
}

void TForm1000::mousePressEvent(QMouseEvent* e) {
  // Accepted so that the release, where a click completes, comes back to this window.
  e->accept();
}

void TForm1000::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  if (childAt(e->position().toPoint()) == Label1) {
    Label1Click();
  } else {
    FormClick();
  }
}

void TForm1000::FormDeactivate() {
  if (gCloseOnDeactivate) ClosePopUpMsg();
}

void TForm1000::Label1Click() {
  if (gCloseOnDeactivate) ClosePopUpMsg();
}

void TForm1000::Timer1Timer() {
  Timer1->stop();
  ClosePopUpMsg();
}

void TForm1000::FormKeyDown(int key) {
  if (PopUpKeyHandler) PopUpKeyHandler(key);
}

void TForm1000::FormClick() {
  if (PopUpClickHandler) PopUpClickHandler(this);
}

void ShowPopUpMsg(const QString& text, int seconds, bool closeOnDeactivate, int left, int top,
                  const QColor& colour, const QFont* font) {
  if (!gWindow) gWindow = new TForm1000();
  TForm1000* window = gWindow;
  const bool wasShowing = gShowing;
  gShowing = true;

  gCloseOnDeactivate = closeOnDeactivate;
  SetStaysOnTop(window, !closeOnDeactivate);
  if (font) window->Label1->setFont(*font);
  window->SetText(text);
  window->SetColour(colour);
  window->FitToText();

  if (top >= kTopAtPosition) {
    window->move(left, top);
  } else if (top == kTopCentreOnMainWindow) {
    window->move(PlaceOnMainWindow(window->size()));
  } else if (top == kTopCentreOnScreen) {
    window->move(PlaceOnScreen(window->size()));
  }
  // Any other Top leaves the window where it was; the input checks never pass one.

  window->show();
  window->raise();
  if (closeOnDeactivate) window->activateWindow();
  // Painted now: callers may keep the interface busy right after showing a notice.
  window->repaint();
  gShowing = wasShowing;

  if (seconds > 0) {
    window->Timer1->setInterval(std::min(seconds, kMaxSeconds) * kMillisecondsPerSecond);
    window->Timer1->stop();
    window->Timer1->start();
  }
}

void ClosePopUpMsg() {
  if (!gWindow) return;
  TForm1000* window = gWindow;
  gWindow = nullptr;
  window->Timer1->stop();
  window->hide();
  window->deleteLater();
}

TForm1000* PopUpWindow() { return gWindow; }
