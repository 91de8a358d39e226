// What a calibration print is made of (module pattern_types): its kind, its range, its items, its
// extrusions for a preview and the refusal of a print that cannot be made. The generators' parts
// build these; pattern.h makes whole prints of them. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum class PatternKind : uint8_t {
  kPaLine,
  kPaPattern,
  kFlow,
  kFirstLayer,
  kMaxFlow,
  kRetraction,
  kTemperature,
};

// The range of the varied value: item 1 at `from`, each next item `step` further toward `to`, whichever
// way that is (the step is positive: 230 → 190 step 5 is a tower whose levels cool by 5 °C); `to` is
// a whole number of steps from `from`. Flow: the change of the profile's flow ratio in percent
// (-10 … 10); first layer: the side of a patch in mm (from = to, the step is not used).
struct PatternRange {
  double from = 0;
  double to = 0;
  double step = 1;
};

// A range or profile that cannot be printed; the message is for the user (Russian).
class PatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One item of the print: a line, chevron, block or patch on the bed, or a level of height.
struct PatternItem {
  int number = 0;    // 1-based, as the table counts
  double value = 0;  // the varied value: K, the flow ratio to enter in the slicer, mm³/s, mm, °C
  std::string what;  // the table's text, ending with the value: "M900 K0.04", "0.95", "12 мм³/с"
  // Flat items: the box that holds the item's own extrusions (bed mm).
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // Levels: the heights the item spans (mm above the bed).
  double bottomMm = 0, topMm = 0;
  // The 1-based lines of the G-code from the item's first command to its last: a print at a line
  // between them is printing the item.
  uint64_t firstLine = 0, lastLine = 0;
};

// One extrusion, for the preview (bed mm). `item` is the index into items, or -1 for what belongs to
// no item (prime line, frame, numbers).
struct PatternStroke {
  float x0, y0, z0, x1, y1, z1;
  int32_t item;
};

struct Pattern {
  PatternKind kind = PatternKind::kPaLine;
  std::vector<PatternItem> items;
  std::vector<PatternStroke> strokes;
  std::string gcode;        // the whole file, "\n" line ends
  double estimatedS = 0;    // print time from the moves' lengths and feed rates (no acceleration)
  double filamentMm = 0;    // filament length extruded
  double filamentG = 0;     // its mass at the profile's density
};
