// Numbers drawn as seven-segment strokes (module pattern_digits), for the labels a calibration print
// carries beside or on its items. A glyph is one segment wide and two tall, glyphs are half a segment
// apart, "." is a short dash on the base line and "-" the middle bar. Plain C++, no Qt.
#pragma once

#include <string_view>
#include <vector>

#include "pattern/print_profile.h"

// One stroke: the points a bead runs through, in order.
using DigitStroke = std::vector<TBedPoint>;

// The strokes of `text` (digits, "." and "-"; any other character is left blank), inside the box whose
// bottom-left corner is (x, y). Along X the text is NumberLengthMm long and 2·segment high; `upward`
// turns it a quarter to the left (read from the front, bottom to top; glyphs' tops face -X): then the
// box is 2·segment wide and NumberLengthMm deep.
std::vector<DigitStroke> NumberStrokes(std::string_view text, double x, double y, double segmentMm,
                                       bool upward);
// The length of the text along its line.
double NumberLengthMm(std::string_view text, double segmentMm);
