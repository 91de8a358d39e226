#include "app/pictures/temp_graph.h"

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "app/pictures/plot_frame.h"

namespace {

const QColor kMeasuredColour{220, 40, 30};
const QColor kTargetColour{30, 90, 220};
const QColor kBedColour{40, 150, 60};
const QColor kHintColour{140, 140, 140};
constexpr double kMsPerMinute = 60000;
// Room for the labels around the plot, px.
constexpr double kLeftMargin = 44;
constexpr double kRightMargin = 14;
constexpr double kTopMargin = 34;
constexpr double kBottomMargin = 40;
// The temperature axis starts at 0 and reaches at least this far, °C, so a cold hot end still reads
// on a scale of its own.
constexpr double kLowestCeilingC = 50;
constexpr double kHeadroomC = 10;
constexpr int kMaxTemperatureTicks = 8;
constexpr double kMinuteStep = 1;

int64_t SteadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double HighestC(const TTemperatureTrace& trace, bool withBed) {
  double highest = 0;
  for (const TTemperatureSample& sample : trace.Samples()) {
    highest = std::max({highest, sample.Reading.MeasuredC, sample.Reading.TargetC.value_or(0)});
    if (withBed && sample.Bed) highest = std::max({highest, sample.Bed->MeasuredC, sample.Bed->TargetC.value_or(0)});
  }
  return highest;
}

// Whole degrees rounded half up, as the temperature label beside the display shows them.
QString DegreesText(double celsius) {
  return QString::number(std::trunc(celsius + 0.5), 'f', 0) + QStringLiteral(" °C");
}

// A legend entry: a short line in the series' look and its text; returns the x after it.
double DrawLegend(QPainter& painter, double x, double baseline, const QPen& pen, const QString& text) {
  painter.setPen(pen);
  painter.drawLine(QPointF(x, baseline - 4), QPointF(x + 22, baseline - 4));
  painter.setPen(Qt::black);
  painter.drawText(QPointF(x + 28, baseline), text);
  return x + 28 + painter.fontMetrics().horizontalAdvance(text) + 24;
}

// One heater's curve and its target. The target is drawn as steps: one line per value held, so a
// long session at one target costs a single dashed line. It breaks off while the heater is off, and
// the curve where the heater was not reported.
void DrawSeries(QPainter& painter, const TPlotFrame& frame, const TTemperatureTrace& trace,
                const std::function<std::optional<THotEndReading>(const TTemperatureSample&)>& readingOf,
                const QColor& measuredColour, const QColor& targetColour) {
  QPolygonF measured;
  measured.reserve(static_cast<qsizetype>(trace.Samples().size()));
  QList<QLineF> target;
  std::optional<QPointF> runStart;
  QPointF runEnd;
  for (const TTemperatureSample& sample : trace.Samples()) {
    const std::optional<THotEndReading> reading = readingOf(sample);
    if (!reading) continue;
    const double x = frame.X(sample.Minutes);
    measured.append(QPointF(x, frame.Y(reading->MeasuredC)));
    if (!reading->TargetC) {
      if (runStart) target.append(QLineF(*runStart, runEnd));
      runStart.reset();
      continue;
    }
    const double y = frame.Y(*reading->TargetC);
    if (runStart && runEnd.y() == y) {
      runEnd.setX(x);
      continue;
    }
    if (runStart) {
      target.append(QLineF(*runStart, QPointF(x, runEnd.y())));
      target.append(QLineF(QPointF(x, runEnd.y()), QPointF(x, y)));
    }
    runStart = QPointF(x, y);
    runEnd = *runStart;
  }
  if (runStart) target.append(QLineF(*runStart, runEnd));
  painter.setPen(QPen(targetColour, 1.5, Qt::DashLine));
  painter.drawLines(target);
  painter.setPen(QPen(measuredColour, 1));
  if (measured.size() == 1) {
    painter.drawEllipse(measured.front(), 2, 2);
    return;
  }
  // Two hairlines a pixel apart read as one bold line; a wide pen would go through the stroker,
  // which costs several times as much for a long session's curve.
  painter.drawPolyline(measured);
  measured.translate(0, 1);
  painter.drawPolyline(measured);
}

}  // namespace

TTempGraph::TTempGraph(QWidget* parent) : QWidget(parent), nowMs_(SteadyNowMs) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTempGraph::Add(THotEndReading reading, std::optional<THotEndReading> bed) {
  const int64_t now = nowMs_();
  if (trace_.Samples().empty()) startMs_ = now;
  THotEndReading* tuned = heldBed_ ? (bed ? &*bed : nullptr) : &reading;
  if (tuned != nullptr && heldTargetC_ && !tuned->TargetC) tuned->TargetC = heldTargetC_;
  trace_.Add(static_cast<double>(now - startMs_) / kMsPerMinute, reading, bed);
  if (bed && bed->TargetC) showBed_ = true;
  update();
}

void TTempGraph::Clear() {
  trace_.Clear();
  showBed_ = false;
  update();
}

void TTempGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));

  const double wanted = std::max(kLowestCeilingC, HighestC(trace_, showBed_) + kHeadroomC);
  const double ceiling = CeilToStep(wanted, NiceStep(wanted, kMaxTemperatureTicks));
  const TPlotAxis minutes{trace_.ViewStartMinutes(), trace_.ViewEndMinutes(), kMinuteStep, QStringLiteral("мин")};
  const TPlotAxis degrees{0, ceiling, NiceStep(ceiling, kMaxTemperatureTicks), QStringLiteral("°C")};
  const QRectF plot(kLeftMargin, kTopMargin, width() - kLeftMargin - kRightMargin,
                    height() - kTopMargin - kBottomMargin);
  const TPlotFrame frame(plot, minutes, degrees);
  frame.Draw(painter);

  const QPen targetPen(kTargetColour, 1.5, Qt::DashLine);
  const double legendBaseline = painter.fontMetrics().ascent() + 6;
  if (trace_.Samples().empty()) {
    painter.setPen(kHintColour);
    painter.drawText(plot, Qt::AlignCenter,
                     QStringLiteral("Здесь появится температура сопла, пока включено «Отображение температуры»"));
    return;
  }
  const TTemperatureSample& last = trace_.Samples().back();
  double legendX = kLeftMargin + 20;
  legendX = DrawLegend(painter, legendX, legendBaseline, QPen(kMeasuredColour, 2),
                       QStringLiteral("Сопло: ") + DegreesText(last.Reading.MeasuredC));
  if (last.Reading.TargetC) {
    legendX = DrawLegend(painter, legendX, legendBaseline, targetPen,
                         QStringLiteral("Цель: ") + DegreesText(*last.Reading.TargetC));
  }
  const bool drawBed = showBed_ && last.Bed.has_value();
  if (drawBed) {
    legendX = DrawLegend(painter, legendX, legendBaseline, QPen(kBedColour, 2),
                         QStringLiteral("Стол: ") + DegreesText(last.Bed->MeasuredC));
    if (last.Bed->TargetC) {
      DrawLegend(painter, legendX, legendBaseline, QPen(kBedColour, 1.5, Qt::DashLine),
                 QStringLiteral("Цель стола: ") + DegreesText(*last.Bed->TargetC));
    }
  }

  painter.setClipRect(plot.adjusted(-1, -2, 1, 2));
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (drawBed) {
    DrawSeries(painter, frame, trace_, [](const TTemperatureSample& sample) { return sample.Bed; }, kBedColour,
               kBedColour);
  }
  DrawSeries(painter, frame, trace_, [](const TTemperatureSample& sample) { return std::optional(sample.Reading); },
             kMeasuredColour, kTargetColour);
}
