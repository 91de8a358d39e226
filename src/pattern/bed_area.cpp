// Where a print may lie on the bed; see bed_area.h.
#include "pattern/bed_area.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TBedBox UsableBedBox(const std::vector<TBedPoint>& outline, double marginMm) {
  TBedBox box = BedBox(outline);
  if (RoundBed(outline)) {
    const double half = std::min(BoxWidth(box), BoxDepth(box)) / 2 / std::numbers::sqrt2;
    const double cx = BoxCentreX(box);
    const double cy = BoxCentreY(box);
    box = {cx - half, cx + half, cy - half, cy + half};
  }
  box.minX += marginMm;
  box.maxX -= marginMm;
  box.minY += marginMm;
  box.maxY -= marginMm;
  return box;
}

double BoxWidth(const TBedBox& box) {
  return box.maxX - box.minX;
}

double BoxDepth(const TBedBox& box) {
  return box.maxY - box.minY;
}

double BoxCentreX(const TBedBox& box) {
  return (box.minX + box.maxX) / 2;
}

double BoxCentreY(const TBedBox& box) {
  return (box.minY + box.maxY) / 2;
}

namespace {

// The point and the corners of the square of the margin around it lie inside the outline.
bool InsideWithMargin(const std::vector<TBedPoint>& outline, double x, double y) {
  constexpr double m = kBedEdgeMarginMm;
  return InsideBed(outline, x, y) && InsideBed(outline, x - m, y - m) && InsideBed(outline, x + m, y - m) &&
         InsideBed(outline, x - m, y + m) && InsideBed(outline, x + m, y + m);
}

}  // namespace

BedOutlineCheck::BedOutlineCheck(const std::vector<TBedPoint>& outline)
    : outline_(outline), safe_(UsableBedBox(outline, 2 * kBedEdgeMarginMm)) {
  // The box is inside when its corners are, the outlines of beds being convex; twice the margin keeps
  // the corners of a round bed's square off the chords of its polygon.
  hasSafe_ = safe_.minX <= safe_.maxX && safe_.minY <= safe_.maxY;
  for (const double x : {safe_.minX, safe_.maxX}) {
    for (const double y : {safe_.minY, safe_.maxY}) {
      hasSafe_ = hasSafe_ && InsideWithMargin(outline, x, y);
    }
  }
}

bool BedOutlineCheck::Inside(double x, double y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  if (hasSafe_ && x >= safe_.minX && x <= safe_.maxX && y >= safe_.minY && y <= safe_.maxY) return true;
  return InsideWithMargin(outline_, x, y);
}
