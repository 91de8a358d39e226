// Which item a point of a calibration print falls in (module pattern_lookup); see pattern_lookup.h.
#include "pattern/pattern_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Finds items by scanning the whole list: by G-code line, by value or by bed point. The functions
// keep no state, return an index into the list as it was passed, and give -1 when nothing matches
// or the list is empty. Strict comparisons settle ties: the earlier item in the list wins.
int PatternItemAtLine(const std::vector<PatternItem>& items, uint64_t line) {
  int found = -1;
  for (size_t index = 0; index < items.size(); ++index) {
    const PatternItem& item = items[index];
    if (line < item.firstLine || line > item.lastLine) continue;
    if (found < 0 || item.firstLine > items[static_cast<size_t>(found)].firstLine) {
      found = static_cast<int>(index);
    }
  }
  return found;
}

int PatternItemWithValue(const std::vector<PatternItem>& items, double value) {
  if (items.empty() || !std::isfinite(value)) return -1;
  // The gap is measured on a sorted copy, because items may run downward and the result must index
  // the original order.
  std::vector<double> values;
  for (const PatternItem& item : items) values.push_back(item.value);
  std::sort(values.begin(), values.end());
  double gap = std::numeric_limits<double>::infinity();
  for (size_t at = 1; at < values.size(); ++at) {
    // Equal values are skipped; a duplicate would make the gap and the tolerance zero, and nothing
    // would match.
    if (values[at] > values[at - 1]) gap = std::min(gap, values[at] - values[at - 1]);
  }
  // A lone value is matched only by itself, up to the last digits of a decimal.
  const double tolerance = std::isfinite(gap) ? gap / 5 : 1e-9 * std::max(1.0, std::fabs(value));
  int found = -1;
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t index = 0; index < items.size(); ++index) {
    const double distance = std::fabs(items[index].value - value);
    if (distance < nearest) {
      nearest = distance;
      found = static_cast<int>(index);
    }
  }
  // Values 230, 225 and 220 have a gap of 5 and so a tolerance of 1: 225.8 finds 225, while 227 is
  // 2 away and finds nothing.
  return nearest < tolerance ? found : -1;
}

int PatternItemAtPoint(const std::vector<PatternItem>& items, double x, double y, double marginMm) {
  int found = -1;
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t index = 0; index < items.size(); ++index) {
    const PatternItem& item = items[index];
    if (x < item.x0 - marginMm || x > item.x1 + marginMm || y < item.y0 - marginMm || y > item.y1 + marginMm) {
      continue;
    }
    const double dx = x - (item.x0 + item.x1) / 2;
    const double dy = y - (item.y0 + item.y1) / 2;
    // The squared distance orders the centres as well as the true one, without a root.
    const double distance = dx * dx + dy * dy;
    if (distance < nearest) {
      nearest = distance;
      found = static_cast<int>(index);
    }
  }
  return found;
}
