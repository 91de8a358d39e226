// The shapes several calibration prints are built of (module pattern_shapes): nested rectangular
// walls and the lines that fill a rectangle. Coordinates are bead centres. Plain C++, no Qt.
#pragma once

#include "pattern/pattern_writer.h"

// A rectangle of bead centres on the bed.
struct TBedRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle moved `byMm` inward on every side (outward when negative).
TBedRect InsetRect(const TBedRect& rect, double byMm);

// `loops` closed walls `spacingMm` apart, the outermost on the rectangle's edge, printed from the
// innermost outward so that each wall leans on the one before. Each loop starts at its front-left
// corner, reached by ApproachTo.
void WriteRectWalls(PatternWriter& writer, const TBedRect& rect, int loops, double spacingMm);

// Lines across the rectangle (both ends on its edges), parallel to X or to Y, evenly spread about
// `spacingMm` apart (the first and last on the rectangle's sides), in alternating directions.
// `joined`: each line runs into the next along the edge (a solid fill); otherwise the nozzle travels
// between them (a sparse fill).
void WriteRectFill(PatternWriter& writer, const TBedRect& rect, double spacingMm, bool alongX, bool joined);
