/*
 * Paints a bed mesh as a grid of coloured cells with a colour scale to its right. Show stores the
 * mesh and requests a repaint; paintEvent then works everything out anew from the stored mesh and
 * the widget's current size, so nothing has to be refreshed on a resize. The largest deviation
 * from 0 in the mesh becomes the limit, and cells and scale both take their colours from
 * HeightColour with that limit, which keeps them comparable.
 */
#include "app/pictures/mesh_heat_map.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "tools/bed_screws.h"

namespace {

const QColor kBelowColour{40, 90, 220};
const QColor kAboveColour{220, 40, 30};
const QColor kMissingColour{200, 200, 200};
const QColor kEdgeColour{120, 120, 120};
// The gap, the scale and its labels take 10 + 16 + 52 = 78 pixels, which paintEvent cuts from the
// grid's right side.
constexpr int kScaleWidth = 16;
constexpr int kScaleGap = 10;
constexpr int kScaleLabelWidth = 52;
constexpr int kEdgeLabelHeight = 16;
constexpr int kScaleSteps = 40;
// A flat map still gets a scale: its colours stay near white.
constexpr double kSmallestLimitMm = 0.01;

// Mixes each channel linearly: share 0 gives `from`, 1 gives `to`. Halfway from white to
// kBelowColour is (148, 173, 238). The share must lie within 0 to 1, or a channel could leave the
// range QColor accepts.
QColor Blend(const QColor& from, const QColor& to, double share) {
  const auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

QString HeightText(double mm) {
  return QString::fromStdString(MillimetreText(mm));
}

}  // namespace

// Heights beyond the limit get the full end colour, and a limit of 0 or less gives white instead
// of a division by zero. For example, -0.1 with limit 0.2 is share -0.5, half way from white to
// blue.
QColor HeightColour(double height, double limit) {
  const double share = limit > 0 ? std::clamp(height / limit, -1.0, 1.0) : 0.0;
  return share < 0 ? Blend(Qt::white, kBelowColour, -share) : Blend(Qt::white, kAboveColour, share);
}

TMeshHeatMap::TMeshHeatMap(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Карта стола"));
}

void TMeshHeatMap::Show(const std::optional<TBedMesh>& mesh, const QString& emptyText) {
  mesh_ = mesh;
  emptyText_ = emptyText;
  update();
}

void TMeshHeatMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(kEdgeColour);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!mesh_ || mesh_->Empty()) {
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
    return;
  }
  const TBedMesh& mesh = *mesh_;
  // The limit is the same on both sides of 0, so white always means height 0: a span of -0.05 to
  // 0.12 gives a scale of ±0.12. Without a span the smallest limit is used.
  const std::optional<TMeshSpan> span = MeshSpan(mesh);
  const double limit =
      std::max(kSmallestLimitMm, span ? std::max(std::fabs(span->Min), std::fabs(span->Max)) : 0.0);

  // The grid, with "зад" above it and "перед" below: the bed as the user stands before it.
  const QRect grid = rect().adjusted(8, kEdgeLabelHeight + 4, -(kScaleGap + kScaleWidth + kScaleLabelWidth),
                                     -(kEdgeLabelHeight + 4));
  painter.setPen(Qt::black);
  painter.drawText(QRect(grid.left(), 2, grid.width(), kEdgeLabelHeight), Qt::AlignCenter,
                   QStringLiteral("зад"));
  painter.drawText(QRect(grid.left(), grid.bottom() + 4, grid.width(), kEdgeLabelHeight), Qt::AlignCenter,
                   QStringLiteral("перед"));
  // Fractional sizes, so rounding does not add up across the grid: 303 pixels over 5 columns are
  // 60.6 each, and the last cell still ends at the grid's edge.
  const double cellWidth = static_cast<double>(grid.width()) / mesh.Columns;
  const double cellHeight = static_cast<double>(grid.height()) / mesh.Rows;
  for (int row = 0; row < mesh.Rows; ++row) {
    for (int column = 0; column < mesh.Columns; ++column) {
      // Screen y grows downwards while row 0 belongs at the front, so rows are flipped: of 5 rows,
      // row 0 is drawn 4 cell heights below the top.
      const QRectF cell(grid.left() + column * cellWidth, grid.top() + (mesh.Rows - 1 - row) * cellHeight,
                        cellWidth, cellHeight);
      const std::optional<double> z = mesh.At(column, row);
      painter.setPen(kEdgeColour);
      painter.setBrush(z ? QBrush(HeightColour(*z, limit)) : QBrush(kMissingColour, Qt::BDiagPattern));
      painter.drawRect(cell);
      painter.setPen(Qt::black);
      painter.drawText(cell, Qt::AlignCenter, z ? HeightText(*z) : QStringLiteral("нет"));
    }
  }

  // The scale: +limit at the top, 0 in the middle, -limit at the bottom.
  const QRect scale(grid.right() + kScaleGap, grid.top(), kScaleWidth, grid.height());
  painter.setPen(Qt::NoPen);
  for (int step = 0; step < kScaleSteps; ++step) {
    const double top = scale.top() + scale.height() * step / static_cast<double>(kScaleSteps);
    // The height at the middle of the strip: step 0 gives 0.975 of the limit and step 39 gives
    // -0.975, symmetric about 0.
    const double height = limit * (1 - 2 * (step + 0.5) / kScaleSteps);
    painter.setBrush(HeightColour(height, limit));
    // Each strip is one pixel taller than its share, so fractional edges leave no white seams; the
    // next strip paints over the excess.
    painter.drawRect(
        QRectF(scale.left(), top, scale.width(), scale.height() / static_cast<double>(kScaleSteps) + 1));
  }
  painter.setPen(kEdgeColour);
  // Without this the outline would fill the scale with the last strip's colour.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(scale);
  painter.setPen(Qt::black);
  const int labelLeft = scale.right() + 4;
  const int textHeight = painter.fontMetrics().height();
  painter.drawText(QRect(labelLeft, scale.top(), kScaleLabelWidth, textHeight), Qt::AlignLeft,
                   HeightText(limit));
  painter.drawText(QRect(labelLeft, scale.center().y() - textHeight / 2, kScaleLabelWidth, textHeight),
                   Qt::AlignLeft, QStringLiteral("0 мм"));
  painter.drawText(QRect(labelLeft, scale.bottom() - textHeight, kScaleLabelWidth, textHeight), Qt::AlignLeft,
                   HeightText(-limit));
}
