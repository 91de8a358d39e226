/*
 * Paints the record of a speed search as one panel per axis side by side, with a shared legend
 * below. A change in the record schedules a repaint, and each repaint reads the record afresh and
 * works out the scales again, so no drawing state is kept between paints. Within a panel the
 * timing plot, the probe strip and the line of the found speed share one horizontal mapping.
 */
#include "app/pictures/speed_chart.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/pictures/plot_frame.h"

namespace {

const QColor kTimingColour{30, 90, 220};
const QColor kPassedColour{30, 150, 60};
const QColor kLostColour{220, 40, 30};
const QColor kFoundColour{0, 120, 40};
const QColor kHintColour{140, 140, 140};
constexpr double kPanelGap = 10;
constexpr double kTitleHeight = 36;
constexpr double kLeftMargin = 48;
constexpr double kRightMargin = 12;
constexpr double kProbeStripHeight = 34;
constexpr double kBottomMargin = 40;
constexpr double kLegendHeight = 20;
constexpr double kMarkRadius = 3.5;
constexpr int kMaxSpeedTicks = 5;
constexpr int kMaxTimeTicks = 6;
constexpr double kHeadroom = 1.1;

// Whole millimetres per second, cut toward zero like the terminal's result line.
QString SpeedText(double speedMmS) { return QString::number(std::trunc(speedMmS), 'f', 0) + QStringLiteral(" мм/с"); }

// The end of the search is checked first, so a speed already found shows in the title only once
// the search has ended.
QString AxisTitle(const TSpeedAxisRecord& axis) {
  const QString name = QStringLiteral("Ось ") + QString::fromStdString(AxisLetter(axis.Axis));
  if (!axis.Ended) return name + QStringLiteral(": идёт поиск");
  if (axis.FoundMmS) return name + QStringLiteral(": найдено ") + SpeedText(*axis.FoundMmS);
  return name + QStringLiteral(": скорость не определена");
}

// Probes and timings share the speed scale, so both count; with neither the result is 0 and the
// caller's minimum applies.
double HighestSpeed(const TSpeedAxisRecord& axis) {
  double highest = 0;
  for (const TSpeedProbeMark& probe : axis.Probes) highest = std::max(highest, probe.SpeedMmS);
  for (const TSpeedTimingMark& timing : axis.Timings) highest = std::max(highest, timing.SpeedMmS);
  return highest;
}

double LongestTime(const TSpeedAxisRecord& axis) {
  double longest = 0;
  for (const TSpeedTimingMark& timing : axis.Timings) {
    // Timed-out runs are left out, as they are drawn at the top edge instead of at a height and
    // would only stretch the scale.
    if (timing.TimeMs < kTimedOutMs) longest = std::max(longest, static_cast<double>(timing.TimeMs));
  }
  return longest;
}

void DrawCross(QPainter& painter, QPointF at, double r) {
  painter.drawLine(at + QPointF(-r, -r), at + QPointF(r, r));
  painter.drawLine(at + QPointF(-r, r), at + QPointF(r, -r));
}

void DrawLegend(QPainter& painter, const QRectF& area) {
  const double y = area.center().y();
  double x = area.left() + 4;
  // Draws the mark centred 5 px into the entry, then the text at 14 px, and moves x on for the
  // next entry: a text 80 px wide takes 108 px. The pen is set to black after the mark because
  // each mark leaves its own colour behind.
  const auto entry = [&](const QString& text, const std::function<void(QPointF)>& mark) {
    mark(QPointF(x + 5, y));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 14, y + painter.fontMetrics().ascent() / 2 - 1), text);
    x += 14 + painter.fontMetrics().horizontalAdvance(text) + 14;
  };
  entry(QStringLiteral("время перемещения"), [&](QPointF at) {
    painter.setPen(QPen(kTimingColour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, kMarkRadius, kMarkRadius);
  });
  entry(QStringLiteral("время вышло"), [&](QPointF at) {
    painter.setPen(QPen(kLostColour, 1.5));
    painter.drawLine(at + QPointF(-4, 3), at + QPointF(0, -4));
    painter.drawLine(at + QPointF(0, -4), at + QPointF(4, 3));
  });
  entry(QStringLiteral("шаги не теряются"), [&](QPointF at) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPassedColour);
    painter.drawEllipse(at, kMarkRadius, kMarkRadius);
    painter.setBrush(Qt::NoBrush);
  });
  entry(QStringLiteral("пропуск шагов"), [&](QPointF at) {
    painter.setPen(QPen(kLostColour, 2));
    DrawCross(painter, at, kMarkRadius);
  });
  entry(QStringLiteral("найденная скорость"), [&](QPointF at) {
    painter.setPen(QPen(kFoundColour, 2, Qt::DashLine));
    painter.drawLine(at + QPointF(0, -6), at + QPointF(0, 6));
  });
}

}  // namespace

TSpeedChart::TSpeedChart(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background for this widget, so paintEvent must fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // update() only schedules a repaint, so several reports arriving before the event loop runs
  // again cost one paint.
  record_.Changed = [this] { update(); };
}

void TSpeedChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(QColor(160, 160, 160));
  // The outline is drawn one pixel beyond the rectangle's width and height, hence the -1 to keep
  // its right and bottom edges visible.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const auto& axes = record_.Axes();
  // Must return before the panel width is worked out, which divides by the number of axes.
  if (axes.empty()) {
    painter.setPen(kHintColour);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Здесь появятся замеры теста скоростей"));
    return;
  }
  const QRectF content = QRectF(rect()).adjusted(kPanelGap, 4, -kPanelGap, -kLegendHeight);
  // The gaps lie only between panels: with 600 px of content and two axes each panel gets 295 px,
  // and the second starts 305 px after the first.
  const double panelWidth = (content.width() - kPanelGap * (static_cast<double>(axes.size()) - 1)) /
                            static_cast<double>(axes.size());
  for (size_t i = 0; i < axes.size(); ++i) {
    const QRectF area(content.left() + static_cast<double>(i) * (panelWidth + kPanelGap), content.top(), panelWidth,
                      content.height());
    DrawAxis(painter, area, axes[i]);
  }
  DrawLegend(painter, QRectF(content.left(), content.bottom(), content.width(), kLegendHeight));
}

void TSpeedChart::DrawAxis(QPainter& painter, const QRectF& area, const TSpeedAxisRecord& axis) const {
  painter.setPen(Qt::black);
  QFont bold = painter.font();
  bold.setBold(true);
  // The bold font is for the title alone; restoring it before the frame is drawn matters because
  // the frame measures and draws its labels in the painter's current font.
  painter.save();
  painter.setFont(bold);
  painter.drawText(QRectF(area.left(), area.top(), area.width(), kTitleHeight / 2), Qt::AlignCenter,
                   AxisTitle(axis));
  painter.restore();

  // Headroom keeps the fastest mark off the right edge: 200 becomes 220, the step 50 and the axis
  // end 250. The minimum of 1 keeps the axis from having zero length while nothing is measured,
  // which would make the mapping divide by zero.
  const double highestSpeed = std::max(HighestSpeed(axis) * kHeadroom, 1.0);
  const double speedStep = NiceStep(highestSpeed, kMaxSpeedTicks);
  // The same for time, with a minimum of 10 ms: a longest run of 300 gives 330, a step of 100 and
  // an axis up to 400.
  const double longestTime = std::max(LongestTime(axis) * kHeadroom, 10.0);
  const double timeStep = NiceStep(longestTime, kMaxTimeTicks);
  const TPlotAxis speeds{0, CeilToStep(highestSpeed, speedStep), speedStep, QStringLiteral("мм/с")};
  const TPlotAxis times{0, CeilToStep(longestTime, timeStep), timeStep, QStringLiteral("мс")};
  // The height left after the title, the tick labels, the strip and 2 px to spare: an area 300 px
  // high leaves 188 for the plot, and the strip then ends at 298.
  const QRectF plot(area.left() + kLeftMargin, area.top() + kTitleHeight,
                    area.width() - kLeftMargin - kRightMargin,
                    area.height() - kTitleHeight - kBottomMargin - kProbeStripHeight - 2);
  const TPlotFrame frame(plot, speeds, times);
  frame.Draw(painter);

  // The probes lie on a strip of their own under the timing plot, on the same speed scale.
  const QRectF stripFrame(plot.left(), plot.bottom() + kBottomMargin, plot.width(), kProbeStripHeight);
  // Smooths the round and slanted marks. It stays on after this panel, so the legend is smoothed
  // too, while the next frame switches it off for its own grid.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QColor(200, 200, 200));
  painter.drawRect(stripFrame);
  painter.setPen(kHintColour);
  painter.drawText(QRectF(area.left(), stripFrame.top(), kLeftMargin - 4, stripFrame.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("шаги"));
  const double stripY = stripFrame.center().y();
  for (const TSpeedProbeMark& probe : axis.Probes) {
    const QPointF at(frame.X(probe.SpeedMmS), stripY);
    if (probe.Passed) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kPassedColour);
      painter.drawEllipse(at, kMarkRadius, kMarkRadius);
      // The timing circles below set only a pen, so a brush left here would fill them.
      painter.setBrush(Qt::NoBrush);
    } else {
      painter.setPen(QPen(kLostColour, 2));
      DrawCross(painter, at, kMarkRadius);
    }
  }

  for (const TSpeedTimingMark& timing : axis.Timings) {
    const double x = frame.X(timing.SpeedMmS);
    // A run that timed out has no time to plot, so an upward arrowhead at the plot's top marks its
    // speed. The test matches the one in LongestTime, so every circle drawn below lies within the
    // time scale.
    if (timing.TimeMs >= kTimedOutMs) {
      const QPointF top(x, plot.top() + 2);
      painter.setPen(QPen(kLostColour, 1.5));
      painter.drawLine(top + QPointF(-4, 7), top);
      painter.drawLine(top, top + QPointF(4, 7));
      continue;
    }
    painter.setPen(QPen(kTimingColour, 1.5));
    painter.drawEllipse(QPointF(x, frame.Y(timing.TimeMs)), kMarkRadius, kMarkRadius);
  }

  // Runs through the plot and on to the bottom of the strip, so the found speed can be compared
  // with timings and probes alike.
  if (axis.FoundMmS) {
    const double x = frame.X(*axis.FoundMmS);
    painter.setPen(QPen(kFoundColour, 2, Qt::DashLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, stripFrame.bottom()));
  }
}
