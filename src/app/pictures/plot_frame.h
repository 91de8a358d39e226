// The frame shared by the window's small charts: a plot rectangle with value axes, grid lines at
// round steps and their labels, and the mapping from values to pixels.
#pragma once

#include <QRectF>
#include <QString>

class QPainter;

// A round step for an axis spanning `span` with at most `maxTicks` steps: 1, 2 or 5 times a power
// of ten.
double NiceStep(double span, int maxTicks);
// `value` rounded up to a whole number of `step`s.
double CeilToStep(double value, double step);

struct TPlotAxis {
  double Low = 0;
  double High = 1;
  double Step = 1;      // grid and label spacing
  QString Title;        // unit, drawn at the axis's end
};

class TPlotFrame {
 public:
  TPlotFrame(const QRectF& plot, const TPlotAxis& x, const TPlotAxis& y) : plot_(plot), x_(x), y_(y) {}

  const QRectF& Plot() const { return plot_; }
  double X(double value) const;
  double Y(double value) const;
  // Grid, axes, tick labels and unit titles, in the painter's current font.
  void Draw(QPainter& painter) const;

 private:
  QRectF plot_;
  TPlotAxis x_;
  TPlotAxis y_;
};
