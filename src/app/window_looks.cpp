#include "app/window_looks.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>

#include "ui/fit_width.h"
#include "ui/notice.h"
#include "ui_form1.h"

namespace {

constexpr int kFontPixels = 13;
constexpr int kSmallFontPixels = 11;
// The seven page captions fit the notebook's width in one row: a pixel smaller and less room
// beside each caption than the platform's style gives.
constexpr int kTabFontPixels = 12;
constexpr int kTabCaptionSpacePixels = 14;

const QColor kSilver{192, 192, 192};
const QColor kMailGreen{0, 128, 0};
const QColor kDonateRed{255, 0, 0};

QFont ArialFont(int pixels) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  return font;
}

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
}

class TCompactTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return kTabCaptionSpacePixels;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// A one-line caption that renders wider here grows to the right instead of being cut.
void FitCaptions(QWidget* form) {
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    const auto* label = qobject_cast<QLabel*>(widget);
    const bool oneLineLabel = label != nullptr && !label->wordWrap();
    const bool checkOrRadio =
        qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr;
    if (oneLineLabel || checkOrRadio) GrowToFit(widget);
  }
}

}  // namespace

QFont WindowFont() {
  return ArialFont(kFontPixels);
}

void ApplyWindowLooks(QWidget* form, Ui::TForm1& ui) {
  const QColor face = form->palette().color(QPalette::Button);
  SetColour(form, QPalette::Window, face);
  for (QLabel* notice : {ui.Label1, ui.Label3, ui.Label8}) {
    notice->setFont(ArialFont(kSmallFontPixels));
  }
  SetColour(ui.Label1, QPalette::Window, TooltipColour());
  SetColour(ui.Label3, QPalette::Window, TooltipColour());
  SetColour(ui.Label8, QPalette::Window, kLightRed);
  SetColour(ui.LabelPrinterOnline, QPalette::WindowText, kSilver);
  SetColour(ui.BitBtnMailTo, QPalette::ButtonText, kMailGreen);
  SetColour(ui.BitBtnDonate, QPalette::ButtonText, kDonateRed);
  QFont bold = ui.BitBtnDonate->font();
  bold.setBold(true);
  ui.BitBtnDonate->setFont(bold);
  SetColour(ui.TDBEditTFrom, QPalette::Base, Qt::white);
  SetColour(ui.MemoTerminal, QPalette::Base, face);
  // The panel is opaque, hiding the list box that lies under it; its caption is painted on it and
  // clicks go to the panel itself.
  ui.PanelMotionZOnOff->setAutoFillBackground(true);
  ui.PanelMotionZOnOffCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  QTabBar* tabs = ui.TabbedNotebook1->tabBar();
  auto* tabStyle = new TCompactTabStyle;
  tabStyle->setParent(tabs);
  tabs->setStyle(tabStyle);
  tabs->setFont(ArialFont(kTabFontPixels));
  for (int page = 0; page < ui.TabbedNotebook1->count(); ++page) {
    QWidget* sheet = ui.TabbedNotebook1->widget(page);
    sheet->setAutoFillBackground(true);
    SetColour(sheet, QPalette::Window, face);
  }
  FitCaptions(form);
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->geometry().center());
  window->move(frame.topLeft());
}
