// The internals of the calibration prints: the bead model, the seven-segment labels, the bed area,
// the G-code writer, the shared shapes and the reading of the start G-code's extrusions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gcode/gcode.h"
#include "pattern/bed_area.h"
#include "pattern/extrusion.h"
#include "pattern/gcode_strokes.h"
#include "pattern/pattern_digits.h"
#include "pattern/pattern_shapes.h"
#include "pattern/pattern_writer.h"

namespace {

struct TBeadCase {
  double widthMm, heightMm, areaMm2;
};

// The worked cross-sections of the rounded-rectangle model, as slicers compute them.
TEST(PatternBeadModel, AreasOfTheWorkedBeads) {
  const TBeadCase cases[] = {
      {0.45, 0.2, 0.0814},   // an ordinary wall
      {0.40, 0.2, 0.0714},   // a bead as wide as the nozzle
      {0.60, 0.2, 0.1114},   // a pressure advance line
      {0.56, 0.25, 0.1266},  // a first layer at 140 %
      {0.70, 0.32, 0.2020},  // the max-flow column
  };
  for (const TBeadCase& c : cases) {
    EXPECT_NEAR(BeadAreaMm2(c.widthMm, c.heightMm), c.areaMm2, 5e-5) << c.widthMm << " × " << c.heightMm;
    // Beads at the spacing fill the plane: spacing × height is the bead's area.
    EXPECT_NEAR(BeadSpacingMm(c.widthMm, c.heightMm) * c.heightMm, BeadAreaMm2(c.widthMm, c.heightMm), 1e-12);
  }
  EXPECT_NEAR(FilamentAreaMm2(1.75), 2.405, 5e-4);
  EXPECT_DOUBLE_EQ(VolumeCappedSpeedMmS(100, 0.1, 1, 0), 100) << "0 is no volumetric limit";
  EXPECT_DOUBLE_EQ(VolumeCappedSpeedMmS(100, 0.1, 1, 5), 50) << "5 mm³/s over 0.1 mm² is 50 mm/s";
}

double StrokesLength(const std::vector<DigitStroke>& strokes) {
  double length = 0;
  for (const DigitStroke& stroke : strokes) {
    for (size_t i = 1; i < stroke.size(); ++i)
      length += std::hypot(stroke[i].x - stroke[i - 1].x, stroke[i].y - stroke[i - 1].y);
  }
  return length;
}

// Each digit lights its segments once: the strokes' length is the number of lit segments.
TEST(PatternDigits, EachDigitDrawsItsSegmentsOnce) {
  const int lit[10] = {6, 2, 5, 5, 4, 5, 6, 3, 7, 6};
  for (int digit = 0; digit < 10; ++digit) {
    const std::string text(1, static_cast<char>('0' + digit));
    EXPECT_NEAR(StrokesLength(NumberStrokes(text, 0, 0, 2, false)), lit[digit] * 2.0, 1e-9) << text;
  }
  EXPECT_NEAR(StrokesLength(NumberStrokes("-", 0, 0, 2, false)), 2, 1e-9) << "the minus is the middle bar";
  EXPECT_TRUE(NumberStrokes("K", 0, 0, 2, false).empty()) << "other characters stay blank";
}

// The strokes lie in the text's box, along X or turned upward, and the box is as long as the text.
TEST(PatternDigits, StrokesFillTheTextsBox) {
  const std::string text = "0.085";
  const double segment = 2;
  const double length = NumberLengthMm(text, segment);
  EXPECT_DOUBLE_EQ(length, (4 * 1.5 + 1 - 0.5) * segment) << "four glyphs and a point, less the last gap";
  for (const bool upward : {false, true}) {
    const double width = upward ? 2 * segment : length;
    const double depth = upward ? length : 2 * segment;
    double maxX = 10, maxY = 20;
    for (const DigitStroke& stroke : NumberStrokes(text, 10, 20, segment, upward)) {
      for (const TBedPoint& p : stroke) {
        EXPECT_GE(p.x, 10 - 1e-9);
        EXPECT_LE(p.x, 10 + width + 1e-9);
        EXPECT_GE(p.y, 20 - 1e-9);
        EXPECT_LE(p.y, 20 + depth + 1e-9);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
      }
    }
    EXPECT_NEAR(maxX, 10 + width, 1e-9)
        << (upward ? "upward" : "along X") << ": the text reaches its box's far side";
    EXPECT_NEAR(maxY, 20 + depth, 1e-9);
  }
}

std::vector<TBedPoint> Circle(double radius, int points) {
  std::vector<TBedPoint> outline;
  for (int i = 0; i < points; ++i) {
    const double angle = 2 * std::numbers::pi * i / points;
    outline.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
  return outline;
}

TEST(PatternBedArea, UsableBoxOfRectangularAndRoundBeds) {
  const TBedBox rect = UsableBedBox({{-10, -15}, {210, -15}, {210, 205}, {-10, 205}}, 5);
  EXPECT_DOUBLE_EQ(rect.minX, -5);
  EXPECT_DOUBLE_EQ(rect.maxX, 205);
  EXPECT_DOUBLE_EQ(rect.minY, -10);
  EXPECT_DOUBLE_EQ(rect.maxY, 200);
  // A round bed: the inscribed square around its centre.
  const TBedBox round = UsableBedBox(Circle(100, 64), 0);
  EXPECT_NEAR(round.maxX, 100 / std::numbers::sqrt2, 1e-9);
  EXPECT_NEAR(round.minY, -100 / std::numbers::sqrt2, 1e-9);
}

TEST(PatternBedArea, CheckKeepsTheMarginFromTheEdge) {
  const std::vector<TBedPoint> round = Circle(100, 64);
  const BedOutlineCheck roundCheck(round);
  EXPECT_TRUE(roundCheck.Inside(0, 0));
  EXPECT_TRUE(roundCheck.Inside(0, -95)) << "beyond the inscribed square, still on the bed";
  EXPECT_FALSE(roundCheck.Inside(0, 99.9)) << "within the margin of the edge";
  EXPECT_FALSE(roundCheck.Inside(80, 80)) << "off a round bed's corner";
  const std::vector<TBedPoint> rect = {{0, 0}, {220, 0}, {220, 220}, {0, 220}};
  const BedOutlineCheck rectCheck(rect);
  EXPECT_TRUE(rectCheck.Inside(kBedEdgeMarginMm, 110));
  EXPECT_FALSE(rectCheck.Inside(kBedEdgeMarginMm / 2, 110));
  EXPECT_FALSE(rectCheck.Inside(110, NAN));
}

// Lines of a written body, for the writer's tests.
std::vector<std::string> Lines(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = body.find('\n'); end != std::string::npos; end = body.find('\n', start)) {
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class PatternWriterTest : public ::testing::Test {
 protected:
  TPrintProfile profile = DefaultPrintProfile();
  Pattern pattern;
};

TEST_F(PatternWriterTest, WritesMovesWithRelativeEAndCountsThem) {
  PatternWriter writer(profile, pattern);
  writer.SetBead(0.45, 0.2);
  writer.SetSpeed(50);
  writer.StartAt(10, 10, 0.2);
  writer.ExtrudeTo(110, 10);
  const std::vector<std::string> lines = Lines(writer.TakeBody());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "G0 Z0.5 F600") << "up by the lift before the first travel";
  EXPECT_EQ(lines[1], "G0 X10 Y10 F9000");
  EXPECT_EQ(lines[2], "G0 Z0.2 F600");
  // 100 mm of a 0.45 × 0.2 bead at flow 0.98 over 1.75 mm filament.
  const double e = 100 * BeadAreaMm2(0.45, 0.2) * 0.98 / FilamentAreaMm2(1.75);
  EXPECT_EQ(lines[3], "G1 X110 Y10 E" + FormatGCodeDecimals(e, 5) + " F3000");
  EXPECT_NEAR(writer.FilamentMm(), e, 1e-12);
  EXPECT_NEAR(writer.EstimatedS(), 0.3 / 10 + 100.0 / 50, 1e-9)
      << "the first travel from an unknown place counts nothing";
  ASSERT_EQ(pattern.strokes.size(), 1u);
  EXPECT_EQ(pattern.strokes[0].item, -1);
  EXPECT_FLOAT_EQ(pattern.strokes[0].x1, 110);
}

TEST_F(PatternWriterTest, ItemsGetTheirLinesAndTheBoxOfTheirBeads) {
  PatternWriter writer(profile, pattern);
  writer.SetBead(0.5, 0.2);
  writer.StartAt(10, 10, 0.2);
  const int item = writer.AddItem(0.04, "M900 K0.04");
  writer.Line("M400");
  writer.BeginItem(item);
  writer.Line("M900 K0.04");
  writer.HopTo(20, 20);
  writer.ExtrudeTo(40, 20);
  writer.ExtrudeTo(40, 30);
  writer.EndItem();
  writer.HopTo(50, 50);
  const std::vector<std::string> lines = Lines(writer.TakeBody());
  const PatternItem& it = pattern.items[0];
  EXPECT_EQ(it.number, 1);
  EXPECT_EQ(lines[it.firstLine - 1], "M900 K0.04") << "the item starts at its own command";
  EXPECT_EQ(lines[it.lastLine - 1].rfind("G1 X40 Y30", 0), 0u) << "and ends at its last extrusion";
  EXPECT_DOUBLE_EQ(it.x0, 19.75);
  EXPECT_DOUBLE_EQ(it.x1, 40.25);
  EXPECT_DOUBLE_EQ(it.y0, 19.75);
  EXPECT_DOUBLE_EQ(it.y1, 30.25);
  ASSERT_EQ(pattern.strokes.size(), 2u);
  EXPECT_EQ(pattern.strokes[0].item, 0);
  // The hop between: retract, lift, travel, lower, unretract, all inside the item's lines.
  const std::vector<std::string> hop(lines.begin() + static_cast<long>(it.firstLine),
                                     lines.begin() + static_cast<long>(it.firstLine) + 5);
  EXPECT_EQ(hop, (std::vector<std::string>{"G1 E-4 F2400", "G0 Z0.5 F600", "G0 X20 Y20 F9000", "G0 Z0.2 F600",
                                           "G1 E4 F2400"}));
}

TEST_F(PatternWriterTest, FirmwareRetractionAndTheTravelRetraction) {
  profile.firmwareRetraction = true;
  PatternWriter writer(profile, pattern);
  writer.SetBead(0.45, 0.2);
  writer.StartAt(10, 10, 0.2);
  writer.ApproachTo(11, 11);  // short: no retraction
  writer.ApproachTo(30, 11);
  profile.firmwareRetraction = false;
  PatternWriter own(profile, pattern);
  own.StartAt(10, 10, 0.2);
  own.SetTravelRetractionMm(0.6);
  own.ApproachTo(30, 10);
  own.SetTravelRetractionMm(0);
  own.ApproachTo(50, 10);
  EXPECT_EQ(Lines(writer.TakeBody()),
            (std::vector<std::string>{"G0 Z0.5 F600", "G0 X10 Y10 F9000", "G0 Z0.2 F600", "G0 X11 Y11 F9000",
                                      "G10", "G0 X30 Y11", "G11"}));
  EXPECT_EQ(Lines(own.TakeBody()),
            (std::vector<std::string>{"G0 Z0.5 F600", "G0 X10 Y10 F9000", "G0 Z0.2 F600", "G1 E-0.6 F2400",
                                      "G0 X30 Y10 F9000", "G1 E0.6 F2400", "G0 X50 Y10 F9000"}));
}

TEST_F(PatternWriterTest, RefusesPointsOffTheBedAndAboveTheTop) {
  profile.bedShape = {{-10, -10}, {100, -10}, {100, 100}, {-10, 100}};
  profile.maxPrintHeightMm = 50;
  PatternWriter writer(profile, pattern);
  writer.StartAt(-9, -9, 0.2);
  EXPECT_THROW(writer.TravelTo(-10, 50), PatternError) << "on the edge, inside the margin";
  EXPECT_THROW(writer.ExtrudeTo(101, 50), PatternError);
  EXPECT_THROW(writer.MoveZ(50.1), PatternError);
  EXPECT_NO_THROW(writer.MoveZ(50));
}

TEST_F(PatternWriterTest, FanOffOnEachFirstLayerTemperaturesOnce) {
  PatternWriter writer(profile, pattern);
  writer.AfterFirstLayer(true);
  writer.BeforeFirstLayer();
  writer.BeforeFirstLayer();
  writer.AfterFirstLayer(true);
  EXPECT_EQ(Lines(writer.TakeBody()),
            (std::vector<std::string>{"M104 S205", "M140 S60", "M106 S255", "M107", "M106 S255"}));
}

// A fill spreads its lines evenly between the rectangle's sides, close to the spacing asked for.
TEST_F(PatternWriterTest, FillLinesSpanTheRectangle) {
  PatternWriter writer(profile, pattern);
  writer.SetBead(0.45, 0.2);
  writer.StartAt(10, 10, 0.2);
  WriteRectFill(writer, {10, 10, 30, 20}, 0.41, true, true);
  std::vector<float> ys;
  for (const PatternStroke& s : pattern.strokes) {
    if (s.y0 == s.y1) {
      ys.push_back(s.y0);
      EXPECT_FLOAT_EQ(std::min(s.x0, s.x1), 10);
      EXPECT_FLOAT_EQ(std::max(s.x0, s.x1), 30);
    }
  }
  ASSERT_EQ(ys.size(), 25u) << "10 mm at about 0.41 mm is 24 gaps";
  EXPECT_FLOAT_EQ(ys.front(), 10);
  EXPECT_FLOAT_EQ(ys.back(), 20);
  for (size_t i = 1; i < ys.size(); ++i) EXPECT_NEAR(ys[i] - ys[i - 1], 10.0 / 24, 1e-4);
}

// The prime line of a start G-code in absolute E is read as one stroke; travels and retractions are
// not, but count for the time and the filament.
TEST(PatternGcodeStrokes, ReadsTheStartGcodesPrimeLine) {
  std::vector<PatternStroke> strokes;
  GcodeStrokeReader reader;
  reader.Read({"G1 X5 Y5 E2", "G28", "G90", "M82", "G92 E0", "G1 Z0.3 F300", "G1 X5 Y10 F5000",
               "G1 X5 Y150 E12.5 F1500", "G1 E11.5", "G1 X10 Y150", "G91", "G1 X5 E1"},
              strokes);
  ASSERT_EQ(strokes.size(), 2u) << "the move before homing starts nowhere known";
  EXPECT_FLOAT_EQ(strokes[0].y0, 10);
  EXPECT_FLOAT_EQ(strokes[0].y1, 150);
  EXPECT_FLOAT_EQ(strokes[0].z1, 0.3f);
  EXPECT_FLOAT_EQ(strokes[1].x0, 10) << "relative after G91";
  EXPECT_FLOAT_EQ(strokes[1].x1, 15);
  EXPECT_NEAR(reader.NetEMm(), 2 + 12.5 - 1 + 1, 1e-9);
  // Z 0.3 at 5 mm/s, the travel from the origin, the prime line, the retraction, two moves at 25 mm/s.
  EXPECT_NEAR(reader.MovesS(),
              0.3 / 5 + std::hypot(5, 10) / (5000.0 / 60) + 140.0 / 25 + 1.0 / 25 + 5.0 / 25 + 5.0 / 25,
              1e-9);
}

}  // namespace
