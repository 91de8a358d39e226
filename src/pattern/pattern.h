// The calibration prints printcal makes itself (module pattern): pressure advance lines and chevrons,
// flow blocks, first-layer patches, a max-flow column, retraction posts and a temperature tower. Each
// generator takes the profile and its range and gives the G-code (starting with the table of its
// items as comments, the estimated time and filament), the items and the extrusions for a preview.
// Nothing it writes leaves the bed outline. Plain C++, no Qt.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "pattern/pattern_types.h"
#include "pattern/print_profile.h"

struct PatternKindInfo {
  PatternKind kind;
  const char* name;     // as printcal-pattern takes it: "pa-line"
  const char* caption;  // what the user reads (Russian)
  const char* unit;     // the unit of the varied value: "K", "", "мм³/с", "мм", "°C"
  bool levels;          // items are levels of height (a side view), not areas of the bed (a top view)
  // The default range: item 1 at `from`, each next `step` further toward `to` (step 0: not used).
  double from;
  double to;
  double step;
  int decimals;  // an item's value is rounded to this many places
};

// Every kind, in the order the page lists them.
const std::array<PatternKindInfo, 7>& PatternKinds();
const PatternKindInfo& PatternKindOf(PatternKind kind);
// The kind its name names, or null.
const PatternKindInfo* FindPatternKind(std::string_view name);

// The table line of an item as the G-code's header comment holds it (without the leading "; "):
// flat items "<n>: X<x0>-<x1> Y<y0>-<y1>: <what>", levels "<n>: <bottom>-<top> мм: <what>".
std::string PatternItemLine(const Pattern& pattern, const PatternItem& item);

// Makes the print. Throws PatternError, before anything is written, for a profile with a fault, a
// step of 0, a range that is not a whole number of steps away from its start or too many items, and
// a print that does not fit the bed outline or the printable height.
Pattern MakePattern(PatternKind kind, const TPrintProfile& profile, const PatternRange& range);
