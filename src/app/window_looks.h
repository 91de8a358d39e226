// The main window's looks that the layout file cannot hold: the fonts and colours of the original
// program, the opaque jog panel, and captions widened where this platform's fonts need more room.
#pragma once

#include <QFont>
#include <QSize>

namespace Ui {
class TForm1;
}
class QWidget;

// The client area the layout was drawn for; the window keeps it.
inline constexpr QSize kWindowSize{1128, 731};

// Arial 13 px, the window's font; set before the layout is built, so every control takes it.
QFont WindowFont();
// Applied once the layout and the tool groups stand, so they reach every control.
void ApplyWindowLooks(QWidget* form, Ui::TForm1& ui);
// The window's first showing places it in the middle of the primary screen.
void CentreOnScreen(QWidget* window);
