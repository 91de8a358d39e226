// Temperature tower rewriter: literal G-code in, literal G-code out.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/line_stream.h"
#include "tools/temp_column.h"

namespace {

std::string Rewrite(const std::string& input, int32_t max, int32_t min, int32_t step, bool notch = false) {
  std::istringstream in(input);
  std::ostringstream out;
  TempColumnRewrite(in, out, max, min, step, notch);
  EXPECT_FALSE(out.bad()) << "writing to memory never fails";
  return out.str();
}

// The lines joined as the rewriter writes them: each followed by CR LF.
std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text.append(line).append("\r\n");
  return text;
}

// A column in 1 mm layers up to `topMm`: a Z move, an extruding move and a travel move per layer.
std::string Column(int topMm) {
  std::string text = "M104 S200\nG28\n";
  for (int z = 1; z <= topMm; ++z) {
    text += "G1 Z" + std::to_string(z) + ".0 F600\n";
    text += "G1 X" + std::to_string(z % 2 == 0 ? 10 : 20) + " Y10 E" + std::to_string(z) + "\n";
    text += "G1 X15 Y15 F3000\n";
  }
  return text;
}

// Every "M104 S<t>" the rewriter put before a G1 line, with that line.
std::vector<std::pair<std::string, std::string>> InsertedLevels(const std::string& output) {
  std::vector<std::pair<std::string, std::string>> inserted;
  std::istringstream lines(output);
  std::string previous;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (previous.rfind("M104 S", 0) == 0 && line.rfind("G1 ", 0) == 0) inserted.emplace_back(previous, line);
    previous = line;
  }
  return inserted;
}

constexpr std::string_view kColumnInput =
    "; сгенерировано слайсером, столб 20x20\n"
    "M140 S60\n"
    "M104 S200 T0\n"
    "M109 S200\n"
    "G28 ; домой\n"
    "G1 Z0.3 F600\n"
    "G1 X10 Y10 E1 F1200\n"
    "\n"
    "G1 Z5\n"
    "G1 X20 Y10 E2\n"
    "G1 Z10\n"
    "G1 X10 Y10 E3\n"
    "G1 Z15\n"
    "G1 X20 Y10 E4\n"
    "M104 S215 ; the slicer changes the temperature\n"
    "G1 Z20\n"
    "G1 X10 Y10 E5\n"
    "G1 Z25\n"
    "G1 X20 Y10 E6\n"
    "G1 Z30\n"
    "G1 X10 Y10 E7\n"
    "G1 Z35\n"
    "G1 X20 Y20 F3000\n"
    "G1 F1800\n"
    "G1 X10 E0.5\n"
    "G0 Z50\n"
    "M104 S0\n";

TEST(TempColumnRewrite, ThreeLevelsOfAColumn) {
  const std::string expected = Crlf({
      "; сгенерировано слайсером, столб 20x20",
      "M140 S60",
      "M104 S230",  // changed: heater at level 1, the highest temperature
      "M109 S230",  // changed
      "G28 ; домой",
      "G1 Z0.3 F600",
      "G1 X10 Y10 E1 F1200",  // the blank line after it is dropped
      "G1 Z5",
      "G1 X20 Y10 E2",
      "M104 S225",  // inserted: 10 mm reached
      "G1 Z10",
      "G1 X10 Y10 E3",
      "G1 Z15",
      "G1 X20 Y10 E4",
      "M104 S225",  // changed: the slicer's heater line follows the level being printed
      "M104 S220",  // inserted: 20 mm reached
      "G1 Z20",
      "G1 X10 Y10 E5",
      "G1 Z25",
      "G1 X20 Y10 E6",
      "G1 Z30",  // 30 mm reached after the last level: nothing inserted, the line stays
                 // dropped: G1 X10 Y10 E7 (extrudes), G1 Z35 (Z move)
      "G1 X20 Y20 F3000",  // travel survives
                           // dropped: G1 F1800 (feed rate only), G1 X10 E0.5 (extrudes)
      "G0 Z50",            // not a G1 line
      "M104 S0",           // the heater switched off stays
  });
  EXPECT_EQ(Rewrite(std::string(kColumnInput), 230, 220, 5), expected);
}

TEST(TempColumnRewrite, NotchesAfterEachChange) {
  const std::string expected = Crlf({
      "; сгенерировано слайсером, столб 20x20",
      "M140 S60",
      "M104 S230",
      "M109 S230",
      "G28 ; домой",
      "G1 Z0.3 F600",
      "G1 X10 Y10 E1 F1200",
      "G1 Z5",
      "G1 X20 Y10 E2",
      "M104 S225",
      "G1 Z10",                  // no X: the notch waits
      "G1 X10.5 Y10.5 E3",       // changed: the notch
      "G1 Z15",
      "G1 X20 Y10 E4",
      "M104 S225",
      "M104 S220",
      "G1 Z20",
      "G1 X10.5 Y10.5 E5",       // changed: the notch
      "G1 Z25",
      "G1 X20 Y10 E6",
      "G1 Z30",
      "G1 X20 Y20 F3000",
      "G0 Z50",
      "M104 S0",
  });
  EXPECT_EQ(Rewrite(std::string(kColumnInput), 230, 220, 5, true), expected);
}

struct LevelCase {
  int32_t max;
  int32_t min;
  int32_t step;
  int64_t count;
  bool allowed;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.max << "/" << c.min << "/" << c.step; }

class TempColumnLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(TempColumnLevels, CountAndLimit) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(TempColumnLevelCount(c.max, c.min, c.step), c.count) << "(max - min) / step rounded half up, plus 1";
  EXPECT_EQ(TempColumnLevelsAllowed(c.max, c.min, c.step), c.allowed) << "(max - min) / step may not exceed 9";
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, TempColumnLevels,
    ::testing::Values(
        // 40 / 5 = 8
        LevelCase{230, 190, 5, 9, true},
        // 40 / 7 = 5.71 rounds to 6
        LevelCase{230, 190, 7, 7, true},
        // 40 / 15 = 2.67 rounds to 3
        LevelCase{230, 190, 15, 4, true},
        // a ratio of exactly 9 is accepted
        LevelCase{230, 185, 5, 10, true},
        // 9.2 is refused
        LevelCase{230, 184, 5, 10, false},
        // 10 is refused
        LevelCase{200, 190, 1, 11, false},
        // equal bounds: one level
        LevelCase{230, 230, 5, 1, true},
        // a half rounds up: 45 / 10 = 4.5
        LevelCase{235, 190, 10, 6, true},
        // the widest bounds neither overflow nor pass
        LevelCase{INT32_MAX, INT32_MIN, 1, 4294967296, false}));

TEST(TempColumnLevels, StepBelowOneIsRefused) {
  EXPECT_FALSE(TempColumnLevelsAllowed(230, 190, 0)) << "a step of 0 is never allowed";
  EXPECT_FALSE(TempColumnLevelsAllowed(230, 190, -5)) << "a negative step is never allowed";
  EXPECT_THROW(TempColumnLevelCount(230, 190, 0), std::invalid_argument);
  std::istringstream in("G1 Z10\n");
  std::ostringstream out;
  EXPECT_THROW(TempColumnRewrite(in, out, 230, 190, 0, false), std::invalid_argument);
  EXPECT_THROW(TempColumnRewrite(in, out, 190, 230, 5, false), std::invalid_argument) << "bounds must be ordered";
  EXPECT_TRUE(out.str().empty()) << "a refused run writes nothing";
}

struct SequenceCase {
  int32_t max;
  int32_t min;
  int32_t step;
  std::vector<std::pair<std::string, std::string>> inserted;  // M104 line and the G1 line after it
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.max << "/" << c.min << "/" << c.step; }

class TempColumnSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(TempColumnSequence, OneChangeAtEachBoundary) {
  const SequenceCase& c = GetParam();
  const std::string output = Rewrite(Column(100), c.max, c.min, c.step);
  EXPECT_EQ(InsertedLevels(output), c.inserted)
      << "each further level one step cooler, never below min, before the first G1 reaching its 10 mm";
  const size_t levels = c.inserted.size() + 1;
  const std::string lastLevelLine = "G1 Z" + std::to_string(levels * 10) + ".0 F600\r\n";
  const size_t finish = output.find(lastLevelLine);
  ASSERT_NE(finish, std::string::npos) << "the G1 line that ends the last level is written";
  const std::string rest = output.substr(finish + lastLevelLine.size());
  EXPECT_EQ(rest.find('E'), std::string::npos) << "after the last level no extruding move is written";
  EXPECT_EQ(rest.find('Z'), std::string::npos) << "after the last level no Z move is written";
  EXPECT_NE(rest.find("G1 X"), std::string::npos) << "travel moves are still written";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TempColumnSequence,
    ::testing::Values(
        // 9 levels: 230 down to 190 in steps of 5, changes at 10 to 80 mm
        SequenceCase{230, 190, 5,
                     {{"M104 S225", "G1 Z10.0 F600"}, {"M104 S220", "G1 Z20.0 F600"},
                      {"M104 S215", "G1 Z30.0 F600"}, {"M104 S210", "G1 Z40.0 F600"},
                      {"M104 S205", "G1 Z50.0 F600"}, {"M104 S200", "G1 Z60.0 F600"},
                      {"M104 S195", "G1 Z70.0 F600"}, {"M104 S190", "G1 Z80.0 F600"}}},
        // 7 levels; the last is raised to min
        SequenceCase{230, 190, 7,
                     {{"M104 S223", "G1 Z10.0 F600"}, {"M104 S216", "G1 Z20.0 F600"},
                      {"M104 S209", "G1 Z30.0 F600"}, {"M104 S202", "G1 Z40.0 F600"},
                      {"M104 S195", "G1 Z50.0 F600"}, {"M104 S190", "G1 Z60.0 F600"}}},
        // 4 levels: 230, 215, 200, 190
        SequenceCase{230, 190, 15,
                     {{"M104 S215", "G1 Z10.0 F600"}, {"M104 S200", "G1 Z20.0 F600"},
                      {"M104 S190", "G1 Z30.0 F600"}}},
        // equal bounds: one level, no change at all
        SequenceCase{230, 230, 5, {}}));

struct HeaterCase {
  const char* line;
  const char* written;
};

void PrintTo(const HeaterCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class TempColumnHeaterLines : public ::testing::TestWithParam<HeaterCase> {};

TEST_P(TempColumnHeaterLines, InTheStartCode) {
  EXPECT_EQ(Rewrite(std::string(GetParam().line) + "\n", 230, 190, 5), Crlf({GetParam().written}))
      << "in the start code a heater line gets the highest temperature; other lines are copied";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TempColumnHeaterLines,
    ::testing::Values(
        // the whole line is replaced, other parameters go
        HeaterCase{"M104 S200 T0", "M104 S230"},
        // a comment goes too
        HeaterCase{"M104 S215 ; hot end", "M104 S230"},
        // a negative S is not 0
        HeaterCase{"M104 S-5", "M104 S230"},
        // the heater switched off stays
        HeaterCase{"M104 S0", "M104 S0"},
        // S truncates toward zero, so 0.5 switches off too
        HeaterCase{"M104 S0.5", "M104 S0.5"},
        // M104 without S stays
        HeaterCase{"M104 T0", "M104 T0"},
        // M109 is replaced whatever it carries
        HeaterCase{"M109 S200", "M109 S230"}, HeaterCase{"M109 R190", "M109 S230"}, HeaterCase{"M109", "M109 S230"},
        // the bed heater stays
        HeaterCase{"M140 S60", "M140 S60"},
        // other codes that begin alike stay
        HeaterCase{"M1040 S5", "M1040 S5"}, HeaterCase{"M10 S5", "M10 S5"},
        // a commented-out heater line stays
        HeaterCase{";M104 S200", ";M104 S200"}));

TEST(TempColumnRewrite, HeaterLinesFollowTheLevelBeingPrinted) {
  const std::string input =
      "M109 S200\n"
      "G1 Z10 E1\n"
      "M104 S200\n"  // level 2
      "G1 Z20 E1\n"
      "M109 S180\n"  // level 3
      "G1 Z30 E1\n"
      "G1 Z40 E1\n"  // ends the last level
      "M104 S200\n"  // after the tower
      "M109 S200\n"
      "M104 S0\n";
  const std::string expected = Crlf({
      "M109 S230",
      "M104 S215",
      "G1 Z10 E1",
      "M104 S215",  // changed to level 2
      "M104 S200",
      "G1 Z20 E1",
      "M109 S200",  // changed to level 3
      "M104 S190",
      "G1 Z30 E1",
      "G1 Z40 E1",
      "M104 S190",  // changed to the last level, raised to min
      "M109 S190",  // changed to the last level
      "M104 S0",
  });
  EXPECT_EQ(Rewrite(input, 230, 190, 15), expected)
      << "a slicer's later heater line cannot override the tower's levels";
}

TEST(TempColumnRewrite, AfterTheLastLevelOnlyTravelSurvives) {
  const std::string input =
      "G1 Z10 E1\n"  // ends the only level of equal bounds
      "G1 X10 Y10 F3000\n"
      "G1 F1800\n"
      "G1 X10 E0.5\n"
      "G1 Z50\n"
      "G1 Y5\n"
      "G1 X1 Y1 Z60\n"
      "G1 E-2\n"
      "G0 Z50\n"
      "G01 Z50 E1\n"
      "G10 X1 E1\n"
      "G1 X1 E1 M400\n"
      "G1 X1 G2 Y1\n"
      "G1;X1 Y1\n"
      "G1 X2 ; E5 Z5\n"
      "M84\n";
  const std::string expected = Crlf({
      "G1 Z10 E1",
      "G1 X10 Y10 F3000",  // travel with feed rate
      "G1 Y5",             // travel in Y only
      "G0 Z50",            // a G0 move stays
      "G01 Z50 E1",        // G01 is not a G1 line
      "G10 X1 E1",         // nor is G10
      "G1 X1 E1 M400",     // an M code later in the line is the line's code
      "G1 X1 G2 Y1",       // a second G is no code: travel
                           // dropped: G1;X1 Y1 (no X or Y before the comment)
      "G1 X2 ; E5 Z5",     // letters in the comment do not count
      "M84",
  });
  EXPECT_EQ(Rewrite(input, 230, 230, 5), expected);
}

TEST(TempColumnRewrite, NotchRules) {
  const std::string input =
      "G1 Z5 X1 Y1 E1\n"
      "G1 Z10 X5 Y5 E1 ; the boundary line itself carries X\n"
      "G1 Z15\n"
      "G1 Z20.2 E1\n"  // change without X: the notch waits
      "G1 E-1\n"
      "G0 X3 Y3\n"   // G0 does not take the notch
      "G1 X50.123 Y60 E1.23456 F1800 ; took the notch\n"
      "G1 X50.123 Y60 E1.23456 F1800\n"  // only one notch per change
      "G1 Z30 F900\n"
      "G1 Z30.5\n"
      "G1 X7 E2\n"  // a line with X only: Y is not invented
      "G1 Z40\n"    // a notch pending here is lost: the tower finishes first
      "G1 Z50\n"
      "G1 X1 Y1\n";
  const std::string expected = Crlf({
      "G1 Z5 X1 Y1 E1",
      "M104 S225",
      "G1 Z10 X5.5 Y5.5 E1",  // changed: Z, X, Y, E, F in that order, comment dropped
      "G1 Z15",
      "M104 S220",
      "G1 Z20.2 E1",
      "G1 E-1",
      "G0 X3 Y3",
      "G1 X50.62 Y60.5 E1.23 F1800",  // changed: X and Y moved by 0.5, values to two decimals
      "G1 X50.123 Y60 E1.23456 F1800",
      "M104 S215",
      "G1 Z30 F900",
      "G1 Z30.5",
      "G1 X7.5 E2",  // changed
      "M104 S210",
      "G1 Z40",
      "G1 Z50",  // ends the last level
      "G1 X1 Y1",
  });
  EXPECT_EQ(Rewrite(input, 230, 210, 5, true), expected);
}

TEST(TempColumnRewrite, ZJumpingSeveralBoundariesChangesOnce) {
  const std::string input =
      "G1 Z35 E1\n"  // crosses 10, 20 and 30 at once
      "G1 Z40 E1\n"  // 20 is at or below the Z of the last change: never reached again
      "G1 Z90 E1\n"
      "G1 X1 E1\n";
  const std::string expected = Crlf({
      "M104 S225",
      "G1 Z35 E1",
      "G1 Z40 E1",
      "G1 Z90 E1",
      "G1 X1 E1",  // the tower never finishes, so extruding moves stay
  });
  EXPECT_EQ(Rewrite(input, 230, 190, 5), expected);
}

TEST(TempColumnRewrite, LineEndingsAndBytes) {
  const std::string input =
      "G28\r\n"            // CR LF
      "\r\n"               // empty with CR LF
      "\n"                 // empty
      "M117 a\rb\n"        // a lone CR ends a line too
      "   \n"              // blanks are not empty
      "; ж\xD0\n"          // UTF-8 and a stray byte
      "M105\r\r\n"         // a line, then an empty one
      "G1 X1 Y2 ; end";    // no line feed at the end
  const std::string expected =
      "G28\r\n"
      "M117 a\r\n"
      "b\r\n"
      "   \r\n"
      "; ж\xD0\r\n"
      "M105\r\n"
      "G1 X1 Y2 ; end\r\n";
  EXPECT_EQ(Rewrite(input, 230, 190, 5), expected) << "copied lines keep their bytes; every line ends in CR LF";
  EXPECT_EQ(Rewrite("", 230, 190, 5), "") << "an empty file gives an empty file";
  EXPECT_EQ(Rewrite("\n\r\n\n\r\r", 230, 190, 5), "") << "blank lines are dropped";
}

TEST(TempColumnRewrite, CarriageReturnLineEndsAreLines) {
  // The column with old Mac line ends: every rule still applies line by line.
  std::string input(kColumnInput);
  for (char& c : input) {
    if (c == '\n') c = '\r';
  }
  EXPECT_EQ(Rewrite(input, 230, 220, 5, true), Rewrite(std::string(kColumnInput), 230, 220, 5, true))
      << "a lone CR ends a line as LF does";
}

TEST(TempColumnRewrite, LinesAcrossReadBlocks) {
  // A CR LF split by the end of the first block, a line the bound holds, spanning a block's end.
  std::string first(kLineBlockBytes - 1, 'a');
  first[0] = ';';
  const std::string spanning = "G1 Z10 " + std::string(kLongLineBytes - 7, ';');
  const std::string input = first + "\r\n" + "G1 X1\n" + spanning + "\r" + "M105";
  ASSERT_EQ(input[kLineBlockBytes - 1], '\r') << "the fixture splits CR LF between blocks";
  const std::string expected = first + "\r\n" + "G1 X1\r\n" + "M104 S225\r\n" + spanning + "\r\n" + "M105\r\n";
  EXPECT_TRUE(Rewrite(input, 230, 190, 5) == expected)
      << "lines spanning read blocks are whole, exact and read by the rules";
}

TEST(TempColumnRewrite, LineOverTheBoundPassesThroughUnread) {
  // Over 1 MiB without a line end: a Z move by its looks, yet never read, and never held whole.
  const std::string huge = "G1 Z50 E1 " + std::string(2 * kLongLineBytes + 3, '5');
  for (const char* ending : {"\n", "\r", "\r\n"}) {
    const std::string input = "M109 S200\n" + huge + ending + "G1 Z10 E1\nM105\n";
    const std::string expected = Crlf({"M109 S230", huge, "M104 S225", "G1 Z10 E1", "M105"});
    EXPECT_TRUE(Rewrite(input, 230, 190, 5) == expected)
        << "the long line is copied as it is and the lines after it are rewritten as usual";
  }
  const std::string noLineEnd(3 * kLongLineBytes, 'x');
  EXPECT_TRUE(Rewrite(noLineEnd, 230, 190, 5) == noLineEnd + "\r\n") << "input with no line end at all is one line";
}

TEST(TempColumnRewrite, CuraLayerChangesAreG0Moves) {
  // Layer changes as Cura writes them: a travel move with Z, then extrusion at that height.
  const std::string input =
      ";LAYER:0\n"
      "G0 F3000 X10 Y10 Z0.3\n"
      "G1 X20 Y10 E1\n"
      ";LAYER:33\n"
      "G0 F3000 X10 Y10 Z10.2\n"
      "G1 X20 Y10 E2\n"
      ";LAYER:66\n"
      "G0 F3000 X10 Y10 Z20.1\n"
      "G1 X20 Y10 E3\n"
      "G0 F3000 X15 Y15 Z20.4\n"
      "G1 X20 Y15 E4\n";
  const std::string expected = Crlf({
      ";LAYER:0",
      "G0 F3000 X10 Y10 Z0.3",
      "G1 X20 Y10 E1",
      ";LAYER:33",
      "M104 S220",  // inserted: a G0 move reaches 10 mm
      "G0 F3000 X10 Y10 Z10.2",
      "G1 X20.5 Y10.5 E2",  // changed: the notch is a G1 extrusion, never the travel move
      ";LAYER:66",
      "G0 F3000 X10 Y10 Z20.1",  // 20 mm ends the last level
                                 // dropped: G1 X20 Y10 E3 (extrudes after the tower)
      "G0 F3000 X15 Y15 Z20.4",  // a G0 travel move stays
  });
  EXPECT_EQ(Rewrite(input, 230, 220, 10, true), expected);
}

TEST(TempColumnRewrite, NotchNeverWritesAnExponent) {
  const std::string input =
      "G1 Z10\n"
      "G1 X999999999999999.7 Y1 F1800\n"  // plus 0.5 would print as 1E15
      "G1 X5 Y5 E1\n";
  const std::string expected = Crlf({
      "M104 S225",
      "G1 Z10",
      "G1 X999999999999999.7 Y1 F1800",  // stays: no notch on a move that cannot be written plainly
      "G1 X5.5 Y5.5 E1",                 // changed: the notch goes to the next move
  });
  EXPECT_EQ(Rewrite(input, 230, 190, 5, true), expected);
}

// An output that takes `capacity` bytes, then fails every write.
class FullDisk : public std::streambuf {
 public:
  explicit FullDisk(size_t capacity) : capacity_(capacity) {}
  std::string written;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_t room = capacity_ - written.size();
    const size_t taken = std::min(room, static_cast<size_t>(n));
    written.append(s, taken);
    return static_cast<std::streamsize>(taken);
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  size_t capacity_;
};

// An input that delivers `good` bytes, then fails as a disk read error does.
class FailingInput : public std::streambuf {
 public:
  explicit FailingInput(std::string good) : good_(std::move(good)) {
    setg(good_.data(), good_.data(), good_.data() + good_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string good_;
};

TEST(TempColumnRewrite, WriteFailureMarksTheOutput) {
  std::istringstream in(Column(100));
  FullDisk disk(100);
  std::ostream out(&disk);
  TempColumnRewrite(in, out, 230, 190, 5, false);
  EXPECT_TRUE(out.bad()) << "a failed write is reported on the output stream";
  EXPECT_EQ(disk.written.size(), 100u);
}

TEST(TempColumnRewrite, ReadFailureMarksTheInput) {
  FailingInput failing("G1 Z1\nG1 X1 E1\n");
  std::istream in(&failing);
  std::ostringstream out;
  TempColumnRewrite(in, out, 230, 190, 5, false);
  EXPECT_TRUE(in.bad()) << "a failed read is reported on the input stream, not taken for the end of the file";
}

class TempColumnFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  QTemporaryDir dir_;
};

TEST_F(TempColumnFiles, RewritesFileToFile) {
  const std::string input = Path("column.gcode");
  Write(input, std::string(kColumnInput));
  Write(Path("out.gcode"), "old contents that are longer than nothing at all");
  TempColumnRewriteFile(input, Path("out.gcode"), 230, 220, 5, true);
  EXPECT_EQ(Read(Path("out.gcode")), Rewrite(std::string(kColumnInput), 230, 220, 5, true))
      << "the file holds what the stream rewrite gives, replacing what was there";
}

TEST_F(TempColumnFiles, FileThatNeverReachesTheFirstBoundaryIsRefused) {
  const std::string input = Path("flat.gcode");
  Write(input, "G0 Z0.3\nG1 X10 Y10 E1\nG1 Z9.99\nG1 X20 Y10 E2 ; Z10 in a comment\n");
  Write(Path("out.gcode"), "an old result");
  try {
    TempColumnRewriteFile(input, Path("out.gcode"), 230, 190, 5, false);
    ADD_FAILURE() << "a file without a level change must not be reported as processed";
  } catch (const TempColumnNoLevelsError& e) {
    EXPECT_STREQ(e.what(), kTempColumnNoLevels);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.gcode"))) << "no output is left";
  EXPECT_EQ(Read(input), "G0 Z0.3\nG1 X10 Y10 E1\nG1 Z9.99\nG1 X20 Y10 E2 ; Z10 in a comment\n");
}

TEST_F(TempColumnFiles, UnopenableInputCreatesNothing) {
  for (const std::string& input : {Path("missing.gcode"), dir_.path().toStdString()}) {
    try {
      TempColumnRewriteFile(input, Path("out.gcode"), 230, 190, 5, false);
      ADD_FAILURE() << "a missing input or a folder must be refused";
    } catch (const TempColumnOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Ошибка открытия файла " + input);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out.gcode"))) << "no output is made when the input cannot be opened";
  }
}

TEST_F(TempColumnFiles, OutputFailuresNameTheFile) {
  const std::string input = Path("column.gcode");
  Write(input, Column(20));
  const std::string noFolder = Path("missing/out.gcode");
  try {
    TempColumnRewriteFile(input, noFolder, 230, 190, 5, false);
    ADD_FAILURE() << "an output that cannot be created must be reported";
  } catch (const TempColumnOpenError&) {
    ADD_FAILURE() << "an output failure is not an input failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Ошибка создания файла " + noFolder);
  }
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail writes";
  try {
    TempColumnRewriteFile(input, "/dev/full", 230, 190, 5, false);
    ADD_FAILURE() << "a write failure must be reported";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Ошибка записи файла /dev/full");
  }
}

struct NameCase {
  const char* path;
  int32_t max;
  int32_t min;
  int32_t step;
  const char* output;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class TempColumnOutputNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TempColumnOutputNames, SuffixBeforeTheExtension) {
  const NameCase& c = GetParam();
  EXPECT_EQ(TempColumnOutputName(c.path, c.max, c.min, c.step), c.output)
      << "_(max-min-step) goes before the last \".\" of the file name, or at its end";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TempColumnOutputNames,
    ::testing::Values(
        // beside the input
        NameCase{"/home/u/column.gcode", 230, 190, 5, "/home/u/column_(230-190-5).gcode"},
        // a bare file name
        NameCase{"column.gcode", 230, 190, 5, "column_(230-190-5).gcode"},
        // only the last "." counts
        NameCase{"/tmp/a.b.gcode", 230, 190, 5, "/tmp/a.b_(230-190-5).gcode"},
        // a "." in a folder name is no extension
        NameCase{"/home/u/v1.2/column", 230, 190, 5, "/home/u/v1.2/column_(230-190-5)"},
        NameCase{"C:\\prints\\v1.2\\column", 230, 190, 5, "C:\\prints\\v1.2\\column_(230-190-5)"},
        // no "." at all
        NameCase{"column", 230, 230, 1, "column_(230-230-1)"},
        // Cyrillic names keep their bytes
        NameCase{"/дом/столб.gcode", 215, 195, 5, "/дом/столб_(215-195-5).gcode"},
        // negative numbers in plain decimal
        NameCase{"t.gcode", 10, -5, 5, "t_(10--5-5).gcode"}));

}  // namespace
