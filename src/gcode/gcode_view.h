// ParseGCodeLine for callers that read lines in place (the tower rewriter): a view instead of a
// string, and a choice of the values worth converting. Plain C++.
#pragma once

#include <cstdint>
#include <string_view>

#include "gcode/gcode.h"

// The parameter letters of TGCode, as bits of a value selection.
enum GCodeValue : uint8_t {
  kGCodeValueX = 1 << 0,
  kGCodeValueY = 1 << 1,
  kGCodeValueZ = 1 << 2,
  kGCodeValueE = 1 << 3,
  kGCodeValueF = 1 << 4,
  kGCodeValueT = 1 << 5,
  kGCodeValueB = 1 << 6,
  kGCodeValueS = 1 << 7,
};
inline constexpr uint8_t kGCodeAllValues = 0xFF;

// Parses exactly as ParseGCodeLine does: the code and all eight presence flags are always set as
// ParseGCodeLine sets them; the values are converted only for the letters in `values`, and the
// other letters' values are left as they were (converting numbers is most of a parse's cost).
void ParseGCodeView(std::string_view line, TGCode& gcode, uint8_t values = kGCodeAllValues);
