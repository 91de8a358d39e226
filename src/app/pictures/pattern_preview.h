// The picture of a calibration print on the test prints' page: flat prints seen from above inside
// the bed outline (front edge at the bottom), level prints from the side (the longer of X and Y
// across, Z up), each item in its own shade with its value beside it. The item being printed is
// highlighted, the chosen one framed; a click on an item (its box, or its band of height) chooses
// it. The strokes are turned into line arrays once per print, so a repaint only draws them.
#pragma once

#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <vector>

#include "pattern/pattern.h"
#include "tools/tower_choice.h"

class TPatternPreview : public QWidget {
  Q_OBJECT

 public:
  explicit TPatternPreview(QWidget* parent = nullptr);

  // The print to draw on a bed of that outline; the highlight and the choice are cleared.
  void SetPattern(const Pattern& pattern, const std::vector<TBedPoint>& bedShape);
  // No print: `text` in the middle of an empty frame.
  void Clear(const QString& text);

  // The item being printed (an index into the print's items), -1 for none.
  void SetCurrentItem(int index);
  int CurrentItem() const { return current_; }
  // The item chosen, -1 for none.
  void SetChosenItem(int index);
  int ChosenItem() const { return chosen_; }

  // Where a point of the print falls on a picture of `size`: flat prints (x, y) of the bed, level
  // prints (across, z).
  QTransform ViewTransform(const QSizeF& size) const;
  // The middle of the item's box (flat) or band (levels) on the widget.
  QPointF ItemCentre(int index) const;
  // The item under a point of the widget, -1 for none.
  int ItemAt(const QPointF& point) const;

  // Draws the picture into a painter of that size (the widget paints itself with it).
  void Render(QPainter& painter, const QSize& size) const;

 signals:
  // The user clicked item `index`.
  void itemClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct TItemDrawing {
    std::vector<QLineF> lines;  // in the view's own coordinates (mm)
    QRectF box;                 // what the item covers (mm), y or z up
    QString label;
    QColor shade;
  };

  void RenderLabels(QPainter& painter, const QTransform& view, const QSize& size) const;

  bool levels_ = false;
  bool acrossY_ = false;  // level prints: Y runs across, as the print is deeper than wide
  std::vector<TItemDrawing> items_;
  std::vector<QLineF> other_;  // strokes of no item: prime line, frame
  std::vector<PatternItem> patternItems_;
  std::vector<TLevelBand> bands_;
  QPolygonF bed_;  // flat: the outline; levels: the bed's edge seen from the side
  QRectF extent_;  // what the view must hold (mm)
  QString emptyText_;
  int current_ = -1;
  int chosen_ = -1;
};
