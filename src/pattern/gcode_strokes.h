// The G-code a calibration print takes as it is (module gcode_strokes): the start G-code's prime line
// and whatever the end G-code lays, as strokes of no item for the preview, with the filament they push
// and the time their moves take, for the print's estimate. Reads G0/G1 with G90/G91, M82/M83, G92
// and G28; a move that goes somewhere in X or Y from a known place while E grows is an extrusion.
// Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

#include "pattern/pattern_types.h"

class GcodeStrokeReader {
 public:
  // Nothing known: the head's place is unknown until a homing or an absolute move.
  GcodeStrokeReader() = default;
  // The head at (x, y, z), absolute moves, relative E: where a calibration print's body leaves it.
  GcodeStrokeReader(double x, double y, double z);

  // Reads the lines in order and appends their extrusions.
  void Read(const std::vector<std::string>& lines, std::vector<PatternStroke>& strokes);
  // The filament pushed (less what was pulled back) and the moves' time (their lengths, or an E-only
  // move's E, at their feed rates; moves from an unknown place count nothing).
  double NetEMm() const { return netEMm_; }
  double MovesS() const { return movesS_; }

 private:
  // X, Y and Z, each known or not.
  double at_[3] = {0, 0, 0};
  bool known_[3] = {false, false, false};
  double e_ = 0;
  double feedMmMin_ = 0;
  double netEMm_ = 0;
  double movesS_ = 0;
  bool relative_ = false;
  bool relativeE_ = false;
};
