// Notices in the middle of the main window, and the two notice colours.
#pragma once

#include <QColor>
#include <QString>

// Light red, RGB(255,128,128): refusals and errors.
inline const QColor kLightRed{255, 128, 128};
// The system's tooltip background: information.
QColor TooltipColour();

// A padded notice centred on the main window, without a time limit.
void ShowNotice(const QString& text, bool closeOnDeactivate, const QColor& colour);
