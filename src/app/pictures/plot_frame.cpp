/*
 * Maps values to pixels inside a plot rectangle and draws the grid, tick labels and axes through
 * that same mapping, so whatever a caller places with X and Y lines up with the grid. The two free
 * functions pick a round step and round an axis end up to it before a frame is built. Each axis
 * needs High above Low and a positive Step, since both are divided by.
 */
#include "app/pictures/plot_frame.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

const QColor kGridColour{225, 225, 225};
const QColor kAxisColour{90, 90, 90};
constexpr double kTickLabelGapPx = 4;

QString TickText(double value, double step) {
  // Steps below one show one decimal; whole steps show whole numbers.
  return QString::number(value, 'f', step < 1 ? 1 : 0);
}

}  // namespace

// Tries 1, 2, 5 and 10 times the power of ten below the rough step: a span of 220 in 5 ticks gives
// 44, power 10, and 50 is the first that is large enough.
double NiceStep(double span, int maxTicks) {
  // Written negated so that NaN also ends here, before the logarithm.
  if (!(span > 0)) return 1;
  const double rough = span / maxTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

// The small deduction keeps a quotient a hair above a whole number from gaining a step; 220 by 50
// is 4.4 and gives 250.
double CeilToStep(double value, double step) { return std::ceil(value / step - 1e-9) * step; }

double TPlotFrame::X(double value) const {
  return plot_.left() + (value - x_.Low) / (x_.High - x_.Low) * plot_.width();
}

// Pixels grow downward, so Low sits on the bottom edge. Values beyond the axis are not clamped.
double TPlotFrame::Y(double value) const {
  return plot_.bottom() - (value - y_.Low) / (y_.High - y_.Low) * plot_.height();
}

void TPlotFrame::Draw(QPainter& painter) const {
  const QFontMetricsF metrics(painter.font());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Ticks are counted from the axis's low end, so a rounding error cannot drop or add a line.
  const int xTicks = static_cast<int>(std::floor((x_.High - x_.Low) / x_.Step + 1e-9));
  const double xFirst = CeilToStep(x_.Low, x_.Step);
  for (int i = 0; i <= xTicks; ++i) {
    const double value = xFirst + i * x_.Step;
    // The first tick may lie above Low: from 2.5 to 12.5 by 1 the ticks start at 3, and the
    // eleventh, 13, must be dropped.
    if (value > x_.High + 1e-9) break;
    const double px = X(value);
    painter.setPen(kGridColour);
    painter.drawLine(QPointF(px, plot_.top()), QPointF(px, plot_.bottom()));
    painter.setPen(kAxisColour);
    const QString text = TickText(value, x_.Step);
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(px - width / 2, plot_.bottom() + kTickLabelGapPx + metrics.ascent()), text);
  }
  const int yTicks = static_cast<int>(std::floor((y_.High - y_.Low) / y_.Step + 1e-9));
  for (int i = 0; i <= yTicks; ++i) {
    const double value = y_.Low + i * y_.Step;
    const double py = Y(value);
    painter.setPen(kGridColour);
    painter.drawLine(QPointF(plot_.left(), py), QPointF(plot_.right(), py));
    painter.setPen(kAxisColour);
    const QString text = TickText(value, y_.Step);
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(plot_.left() - kTickLabelGapPx - width, py + metrics.ascent() / 2 - 1), text);
  }
  painter.setPen(kAxisColour);
  painter.drawLine(plot_.bottomLeft(), plot_.bottomRight());
  painter.drawLine(plot_.bottomLeft(), plot_.topLeft());
  // The units: above the value axis and at the right end of the lower axis's labels.
  painter.drawText(QPointF(plot_.left() - metrics.horizontalAdvance(y_.Title) / 2, plot_.top() - kTickLabelGapPx),
                   y_.Title);
  painter.drawText(QPointF(plot_.right() - metrics.horizontalAdvance(x_.Title),
                           plot_.bottom() + kTickLabelGapPx + metrics.ascent() + metrics.height()),
                   x_.Title);
  painter.restore();
}
