// Shapes of the calibration prints; see pattern_shapes.h.
#include "pattern/pattern_shapes.h"

#include <algorithm>
#include <cmath>

// Turns rectangles of bead centres into moves of the writer, either nested walls or a
// back-and-forth fill. Nothing is stored here: height, bead, flow ratio and speed are those in
// force in the writer when a shape is written.
TBedRect InsetRect(const TBedRect& rect, double byMm) {
  return {rect.x0 + byMm, rect.y0 + byMm, rect.x1 - byMm, rect.y1 - byMm};
}

void WriteRectWalls(PatternWriter& writer, const TBedRect& rect, int loops, double spacingMm) {
  for (int loop = loops - 1; loop >= 0; --loop) {
    const TBedRect wall = InsetRect(rect, loop * spacingMm);
    // Loops inset past the middle are left out: in a rectangle 4 mm wide at 1 mm spacing, loop 2
    // has no width left, so only loops 1 and 0 print.
    if (wall.x1 <= wall.x0 || wall.y1 <= wall.y0) continue;
    writer.ApproachTo(wall.x0, wall.y0);
    writer.ExtrudeTo(wall.x1, wall.y0);
    writer.ExtrudeTo(wall.x1, wall.y1);
    writer.ExtrudeTo(wall.x0, wall.y1);
    writer.ExtrudeTo(wall.x0, wall.y0);
  }
}

void WriteRectFill(PatternWriter& writer, const TBedRect& rect, double spacingMm, bool alongX, bool joined) {
  // Across: the direction the lines follow each other in; along: the direction of a line.
  const double acrossFrom = alongX ? rect.y0 : rect.x0;
  const double acrossTo = alongX ? rect.y1 : rect.x1;
  const double alongFrom = alongX ? rect.x0 : rect.y0;
  const double alongTo = alongX ? rect.x1 : rect.y1;
  if (acrossTo < acrossFrom || alongTo <= alongFrom) return;
  const int gaps = static_cast<int>(std::lround((acrossTo - acrossFrom) / spacingMm));
  const auto at = [alongX](double along, double across) {
    return alongX ? TBedPoint{along, across} : TBedPoint{across, along};
  };
  for (int i = 0; i <= gaps; ++i) {
    const double across =
        gaps == 0 ? (acrossFrom + acrossTo) / 2 : acrossFrom + (acrossTo - acrossFrom) * i / gaps;
    // Odd lines run backward, so each starts beside the end of the one before and the link is only
    // one gap long.
    const bool forward = i % 2 == 0;
    const TBedPoint start = at(forward ? alongFrom : alongTo, across);
    const TBedPoint end = at(forward ? alongTo : alongFrom, across);
    if (i == 0) {
      writer.ApproachTo(start.x, start.y);
    } else if (joined) {
      writer.ExtrudeTo(start.x, start.y);
    } else {
      writer.TravelTo(start.x, start.y);
    }
    writer.ExtrudeTo(end.x, end.y);
  }
}
