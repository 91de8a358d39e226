// Notices in the middle of the main window (module utils).
#include "ui/notice.h"

#include <QGuiApplication>
#include <QPalette>

#include "ui/popup.h"

namespace {
const QString kNoticePadding = QStringLiteral("     ");
constexpr int kNoTimeLimit = 0;
// ShowPopUpMsg decides by top alone when it is negative, so the same value passed as left goes
// unused.
constexpr int kCentreOnMainWindow = -1;
}  // namespace

QColor TooltipColour() { return QGuiApplication::palette().color(QPalette::ToolTipBase); }

void ShowNotice(const QString& text, bool closeOnDeactivate, const QColor& colour) {
  // Each carriage return becomes a line break on the label, leaving a padding line above and below
  // the text.
  ShowPopUpMsg(QLatin1Char('\r') + kNoticePadding + text + kNoticePadding + QLatin1Char('\r'),
               kNoTimeLimit, closeOnDeactivate, kCentreOnMainWindow, kCentreOnMainWindow, colour);
}
