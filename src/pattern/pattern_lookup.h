// Which item of a calibration print a point of the print falls in (module pattern_lookup): the G-code
// line being printed, a value typed, a point of the bed. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/pattern.h"

// The index of the item of a print's items being printed at the 1-based G-code line `line`, or -1
// between items. Where the spans of several items hold the line, the one started last.
int PatternItemAtLine(const std::vector<PatternItem>& items, uint64_t line);

// The index of the item whose value is `value`, allowing for the rounding of a typed value: the
// nearest one when it is nearer than a fifth of the smallest gap between two items' values, so that a
// value between two items is taken for neither. -1 otherwise.
int PatternItemWithValue(const std::vector<PatternItem>& items, double value);

// The index of the flat item whose box, grown by `marginMm` on every side, holds the bed point; where
// several do, the one whose centre is nearest. -1 when none does.
int PatternItemAtPoint(const std::vector<PatternItem>& items, double x, double y, double marginMm);
