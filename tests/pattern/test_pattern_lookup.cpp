// Which item a point of a calibration print falls in: the line being printed, a typed value, a point
// of the bed.
#include <gtest/gtest.h>

#include <vector>

#include "pattern/pattern_lookup.h"

namespace {

// The box comes as x0, x1, y0, y1, both X first. Fields not named here, such as the number, keep
// their defaults.
PatternItem Item(double value, uint64_t firstLine, uint64_t lastLine, double x0, double x1, double y0, double y1) {
  PatternItem item;
  item.value = value;
  item.firstLine = firstLine;
  item.lastLine = lastLine;
  item.x0 = x0;
  item.x1 = x1;
  item.y0 = y0;
  item.y1 = y1;
  return item;
}

// Three lines one above the other, printed one after the other with travel lines between them.
const std::vector<PatternItem> kLines = {Item(0, 10, 19, 50, 150, 50, 52), Item(0.02, 22, 30, 50, 150, 55, 57),
                                         Item(0.04, 31, 40, 50, 150, 60, 62)};

// The result is a zero-based index into the vector, or -1 for none, and both ends of a span belong
// to it.
TEST(PatternItemAtLine, FindsTheItemWhoseSpanHoldsTheLine) {
  EXPECT_EQ(PatternItemAtLine(kLines, 1), -1) << "the start code belongs to no item";
  EXPECT_EQ(PatternItemAtLine(kLines, 10), 0) << "the first line of a span";
  EXPECT_EQ(PatternItemAtLine(kLines, 19), 0) << "the last line of a span";
  EXPECT_EQ(PatternItemAtLine(kLines, 20), -1) << "between two items";
  EXPECT_EQ(PatternItemAtLine(kLines, 31), 2);
  EXPECT_EQ(PatternItemAtLine(kLines, 41), -1) << "the end code";
}

TEST(PatternItemAtLine, AnItemInsideAnotherOnesSpanIsTheOneStartedLast) {
  // A frame around the others, drawn before and after them.
  std::vector<PatternItem> items = kLines;
  items.push_back(Item(1, 5, 45, 40, 160, 40, 70));
  EXPECT_EQ(PatternItemAtLine(items, 25), 1);
  EXPECT_EQ(PatternItemAtLine(items, 7), 3);
}

TEST(PatternItemWithValue, MatchesATypedValueUpToHalfAStep) {
  EXPECT_EQ(PatternItemWithValue(kLines, 0.02), 1);
  // The items are 0.02 apart: 0.0001 off still matches, while 0.005 off, checked below, no longer
  // does.
  EXPECT_EQ(PatternItemWithValue(kLines, 0.0201), 1) << "a rounded value still finds its item";
  EXPECT_EQ(PatternItemWithValue(kLines, 0.03), -1) << "half-way between two items is neither";
  EXPECT_EQ(PatternItemWithValue(kLines, 0.025), -1) << "nor a value a quarter of a step away";
  EXPECT_EQ(PatternItemWithValue(kLines, 0.07), -1) << "beyond the range";
  EXPECT_EQ(PatternItemWithValue({}, 0.02), -1);
  // A lone item has no neighbour to measure a step from.
  const std::vector<PatternItem> single = {Item(30, 1, 2, 0, 1, 0, 1)};
  EXPECT_EQ(PatternItemWithValue(single, 30), 0);
  EXPECT_EQ(PatternItemWithValue(single, 31), -1) << "a lone item takes only its own value";
}

TEST(PatternItemAtPoint, FindsTheBoxHoldingThePointWithASlack) {
  EXPECT_EQ(PatternItemAtPoint(kLines, 100, 56, 0), 1);
  EXPECT_EQ(PatternItemAtPoint(kLines, 100, 53.5, 0), -1) << "between two lines";
  // A slack of 2 grows the boxes to Y 48–54 and 53–59, so 53.2 is in both. The centres at 51 and
  // 56 are 2.2 and 2.8 away, and the nearer one wins.
  EXPECT_EQ(PatternItemAtPoint(kLines, 100, 53.2, 2), 0) << "in both grown boxes, nearer the first one's centre";
  // X 151 is 1 mm past the end at 150, within the slack, and Y 61 is beyond the grown box of the
  // line below, which ends at 59.
  EXPECT_EQ(PatternItemAtPoint(kLines, 151, 61, 2), 2) << "just beside the end of a line";
  EXPECT_EQ(PatternItemAtPoint(kLines, 10, 10, 2), -1);
}

}  // namespace
