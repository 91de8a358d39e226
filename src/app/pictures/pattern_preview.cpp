#include "app/pictures/pattern_preview.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "gcode/gcode.h"
#include "pattern/pattern_lookup.h"

namespace {

const QColor kFrameColour{120, 120, 120};
const QColor kBedFill{246, 246, 240};
const QColor kBedEdge{150, 150, 150};
const QColor kOtherColour{175, 175, 175};
const QColor kCurrentColour{235, 80, 0};
const QColor kCurrentFill{255, 150, 60, 70};
const QColor kChosenColour{20, 40, 170};
const QColor kLabelBackground{255, 255, 255, 210};
constexpr double kMarginPx = 8;
constexpr double kLabelRoomPx = 64;
constexpr double kLabelGapPx = 4;
constexpr int kLabelPixelSize = 11;
// A click this close to an item's box still chooses it.
constexpr double kClickSlackPx = 4;
// Side view: segments of one layer closer than this are drawn as one.
constexpr double kJoinMm = 0.05;
// Top view: room around the items, at the least.
constexpr double kFlatMarginMm = 10;
constexpr double kFar = std::numeric_limits<double>::infinity();

QPen Cosmetic(const QColor& colour, double widthPx, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(colour, widthPx, style);
  pen.setCosmetic(true);
  return pen;
}

// Item shades run from blue (the first) to red (the last), every other one darker, so that
// neighbours stay apart however many there are.
QColor ItemShade(size_t index, size_t count) {
  const double share = count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0;
  const int hue = static_cast<int>(std::lround(230 * (1 - share)));
  return QColor::fromHsv(hue, 200, index % 2 == 0 ? 205 : 150);
}

QString ItemLabel(const PatternItem& item, const PatternKindInfo& info) {
  const std::string unit = info.unit;
  QString text = QString::fromStdString(FormatGCodeDecimals(item.value, info.decimals));
  // K and the flow ratio are bare numbers; the others carry their unit.
  if (!unit.empty() && unit != "K") text += QLatin1Char(' ') + QString::fromStdString(unit);
  return text;
}

// A level print's layer seen from the side: a span across at one height.
struct TSideSpan {
  int32_t item;
  int64_t zKey;  // the height in micrometres, so that equal heights compare equal
  double from;
  double to;
};

}  // namespace

TPatternPreview::TPatternPreview(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Вид тестовой печати"));
}

void TPatternPreview::Clear(const QString& text) {
  items_.clear();
  other_.clear();
  patternItems_.clear();
  bands_.clear();
  bed_.clear();
  emptyText_ = text;
  current_ = chosen_ = -1;
  update();
}

void TPatternPreview::SetPattern(const Pattern& pattern, const std::vector<TBedPoint>& bedShape) {
  const PatternKindInfo& info = PatternKindOf(pattern.kind);
  levels_ = info.levels;
  patternItems_ = pattern.items;
  items_.assign(pattern.items.size(), {});
  other_.clear();
  bands_.clear();
  bed_.clear();
  current_ = chosen_ = -1;
  const size_t count = pattern.items.size();
  for (size_t index = 0; index < count; ++index) {
    items_[index].label = ItemLabel(pattern.items[index], info);
    items_[index].shade = ItemShade(index, count);
  }
  const auto ownerOf = [this](int32_t item) -> std::vector<QLineF>& {
    return item >= 0 && static_cast<size_t>(item) < items_.size() ? items_[static_cast<size_t>(item)].lines
                                                                   : other_;
  };
  const TBedBox bed = BedBox(bedShape);

  if (!levels_) {
    for (const PatternStroke& s : pattern.strokes) ownerOf(s.item).emplace_back(s.x0, s.y0, s.x1, s.y1);
    for (size_t index = 0; index < count; ++index) {
      const PatternItem& item = pattern.items[index];
      items_[index].box = QRectF(QPointF(item.x0, item.y0), QPointF(item.x1, item.y1)).normalized();
    }
    for (const TBedPoint& point : bedShape) bed_ << QPointF(point.x, point.y);
    // The view holds the items with a margin around them, and the bed as far as it reaches there: a
    // small print on a large bed is still big enough to click its items apart.
    QRectF items;
    for (const TItemDrawing& item : items_) items |= item.box;
    if (items.isEmpty()) items = bed_.boundingRect();
    const double margin = std::max(kFlatMarginMm, std::max(items.width(), items.height()) * 0.15);
    extent_ = items.adjusted(-margin, -margin, margin, margin);
    if (!bed_.isEmpty()) extent_ &= bed_.boundingRect().adjusted(-2, -2, 2, 2);
  } else {
    // Across: the longer side of what the items print.
    double minX = kFar, maxX = -kFar, minY = kFar, maxY = -kFar;
    for (const PatternStroke& s : pattern.strokes) {
      if (s.item < 0) continue;
      minX = std::min({minX, double{s.x0}, double{s.x1}});
      maxX = std::max({maxX, double{s.x0}, double{s.x1}});
      minY = std::min({minY, double{s.y0}, double{s.y1}});
      maxY = std::max({maxY, double{s.y0}, double{s.y1}});
    }
    acrossY_ = maxY - minY > maxX - minX;
    // Every layer of a column is a span at its height; the spans of one layer are joined, so a
    // tower of hundreds of layers is a few lines per layer.
    std::vector<TSideSpan> spans;
    spans.reserve(pattern.strokes.size());
    for (const PatternStroke& s : pattern.strokes) {
      const double a = acrossY_ ? s.y0 : s.x0;
      const double b = acrossY_ ? s.y1 : s.x1;
      if (s.z0 != s.z1) {
        ownerOf(s.item).emplace_back(a, s.z0, b, s.z1);
        continue;
      }
      spans.push_back({s.item, std::llround(double{s.z0} * 1000), std::min(a, b), std::max(a, b)});
    }
    std::sort(spans.begin(), spans.end(), [](const TSideSpan& l, const TSideSpan& r) {
      return std::tie(l.item, l.zKey, l.from) < std::tie(r.item, r.zKey, r.from);
    });
    for (size_t at = 0; at < spans.size();) {
      TSideSpan joined = spans[at++];
      while (at < spans.size() && spans[at].item == joined.item && spans[at].zKey == joined.zKey &&
             spans[at].from <= joined.to + kJoinMm) {
        joined.to = std::max(joined.to, spans[at++].to);
      }
      const double z = static_cast<double>(joined.zKey) / 1000;
      ownerOf(joined.item).emplace_back(joined.from, z, joined.to, z);
    }
    double left = kFar, right = -kFar, top = 0;
    for (size_t index = 0; index < count; ++index) {
      const PatternItem& item = pattern.items[index];
      double from = kFar, to = -kFar;
      for (const QLineF& line : items_[index].lines) {
        from = std::min({from, line.x1(), line.x2()});
        to = std::max({to, line.x1(), line.x2()});
      }
      if (from > to) from = to = 0;
      items_[index].box = QRectF(QPointF(from, item.bottomMm), QPointF(to, item.topMm)).normalized();
      bands_.push_back({item.bottomMm, item.topMm});
      left = std::min(left, from);
      right = std::max(right, to);
      top = std::max(top, item.topMm);
    }
    if (left > right) left = right = 0;
    const double margin = std::max(5.0, (right - left) * 0.25);
    extent_ = QRectF(QPointF(left - margin, 0), QPointF(right + margin, std::max(top, 1.0) * 1.05));
    const double bedFrom = acrossY_ ? bed.minY : bed.minX;
    const double bedTo = acrossY_ ? bed.maxY : bed.maxX;
    bed_ << QPointF(std::max(bedFrom, extent_.left()), 0) << QPointF(std::min(bedTo, extent_.right()), 0);
  }
  update();
}

void TPatternPreview::SetCurrentItem(int index) {
  if (index == current_) return;
  current_ = index;
  update();
}

void TPatternPreview::SetChosenItem(int index) {
  if (index == chosen_) return;
  chosen_ = index;
  update();
}

QTransform TPatternPreview::ViewTransform(const QSizeF& size) const {
  const double width = std::max(1.0, size.width() - 2 * kMarginPx - kLabelRoomPx);
  const double height = std::max(1.0, size.height() - 2 * kMarginPx);
  const double extentWidth = std::max(extent_.width(), 1e-3);
  const double extentHeight = std::max(extent_.height(), 1e-3);
  const double scale = std::min(width / extentWidth, height / extentHeight);
  // Centred in the room left beside the labels; y (or z) grows upwards.
  const double dx = kMarginPx + (width - extentWidth * scale) / 2 - extent_.left() * scale;
  const double dy = kMarginPx + (height - extentHeight * scale) / 2 + extent_.bottom() * scale;
  return QTransform(scale, 0, 0, -scale, dx, dy);
}

QPointF TPatternPreview::ItemCentre(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return {};
  return ViewTransform(size()).map(items_[static_cast<size_t>(index)].box.center());
}

int TPatternPreview::ItemAt(const QPointF& point) const {
  if (items_.empty()) return -1;
  const QTransform view = ViewTransform(size());
  const QPointF at = view.inverted().map(point);
  if (!levels_) return PatternItemAtPoint(patternItems_, at.x(), at.y(), kClickSlackPx / view.m11());
  if (at.x() < extent_.left() || at.x() > extent_.right()) return -1;
  const std::optional<int64_t> level = TowerLevelAtHeight(at.y(), bands_);
  return level ? static_cast<int>(*level - 1) : -1;
}

void TPatternPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Render(painter, size());
}

void TPatternPreview::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const int index = ItemAt(event->position());
  if (index >= 0) emit itemClicked(index);
}

void TPatternPreview::Render(QPainter& painter, const QSize& size) const {
  const QRectF frame(QPointF(0, 0), QSizeF(size));
  painter.fillRect(frame, Qt::white);
  if (items_.empty() && other_.empty()) {
    painter.setPen(kFrameColour);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.drawText(frame.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
    return;
  }
  const QTransform view = ViewTransform(QSizeF(size));
  painter.save();
  painter.setClipRect(frame);
  if (current_ >= 0 && static_cast<size_t>(current_) < items_.size()) {
    QRectF box = view.mapRect(items_[static_cast<size_t>(current_)].box);
    if (levels_) {
      // A level is highlighted across the whole view.
      box.setLeft(0);
      box.setRight(size.width());
    }
    painter.fillRect(box.adjusted(-3, -3, 3, 3), kCurrentFill);
  }
  painter.setTransform(view);
  if (levels_) {
    painter.setPen(Cosmetic(kBedEdge, 3));
    painter.drawPolyline(bed_);
  } else {
    painter.setPen(Cosmetic(kBedEdge, 1));
    painter.setBrush(kBedFill);
    painter.drawPolygon(bed_);
    painter.setBrush(Qt::NoBrush);
  }
  painter.setPen(Cosmetic(kOtherColour, 1));
  painter.drawLines(other_.data(), static_cast<int>(other_.size()));
  for (size_t index = 0; index < items_.size(); ++index) {
    const TItemDrawing& item = items_[index];
    const bool current = static_cast<int>(index) == current_;
    painter.setPen(Cosmetic(current ? kCurrentColour : item.shade, current ? 2 : 1));
    painter.drawLines(item.lines.data(), static_cast<int>(item.lines.size()));
  }
  painter.resetTransform();
  if (chosen_ >= 0 && static_cast<size_t>(chosen_) < items_.size()) {
    painter.setPen(Cosmetic(kChosenColour, 2, Qt::DashLine));
    painter.drawRect(view.mapRect(items_[static_cast<size_t>(chosen_)].box).adjusted(-4, -4, 4, 4));
  }
  painter.restore();
  RenderLabels(painter, view, size);
  // The frame last: the bed may reach beyond the view.
  painter.setPen(kFrameColour);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

void TPatternPreview::RenderLabels(QPainter& painter, const QTransform& view, const QSize& size) const {
  QFont font = painter.font();
  font.setPixelSize(kLabelPixelSize);
  QFont bold = font;
  bold.setBold(true);
  const QFontMetricsF metrics(bold);
  const double height = metrics.height();
  // Where the item's label goes: inside a box roomy enough, else beside it (left of it when the
  // right edge is too near).
  const auto place = [&](size_t index) {
    const TItemDrawing& item = items_[index];
    const QRectF box = view.mapRect(item.box);
    const double width = metrics.horizontalAdvance(item.label) + 4;
    if (!levels_ && box.width() >= width && box.height() >= height) {
      return QRectF(box.center().x() - width / 2, box.center().y() - height / 2, width, height);
    }
    double left = box.right() + kLabelGapPx;
    if (left + width > size.width()) left = box.left() - kLabelGapPx - width;
    return QRectF(left, box.center().y() - height / 2, width, height);
  };
  std::vector<QRectF> taken;
  const auto special = [this](size_t index) {
    return static_cast<int>(index) == current_ || static_cast<int>(index) == chosen_;
  };
  for (size_t index = 0; index < items_.size(); ++index) {
    if (special(index)) taken.push_back(place(index));
  }
  // The others where they do not cover a label already written: a dense print shows every few.
  painter.setFont(font);
  for (size_t index = 0; index < items_.size(); ++index) {
    if (special(index)) continue;
    const QRectF rect = place(index);
    if (std::any_of(taken.begin(), taken.end(), [&rect](const QRectF& other) { return other.intersects(rect); })) {
      continue;
    }
    taken.push_back(rect);
    painter.fillRect(rect, kLabelBackground);
    painter.setPen(items_[index].shade.darker(130));
    painter.drawText(rect, Qt::AlignCenter, items_[index].label);
  }
  painter.setFont(bold);
  for (size_t index = 0; index < items_.size(); ++index) {
    if (!special(index)) continue;
    const QRectF rect = place(index);
    painter.fillRect(rect, Qt::white);
    painter.setPen(static_cast<int>(index) == current_ ? kCurrentColour : kChosenColour);
    painter.drawText(rect, Qt::AlignCenter, items_[index].label);
  }
}
