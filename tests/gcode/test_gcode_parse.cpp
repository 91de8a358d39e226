// ParseGCodeLine: commands, sliced-file lines and firmware replies read into a TGCode.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/gcode.h"
#include "gcode/gcode_view.h"

namespace {

struct Letter {
  char name;
  double value;
};

struct ParseCase {
  const char* line;
  const char* code;
  std::vector<Letter> letters;  // exactly the letters whose flags must be set, with their values
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// Flag and value of a letter in the record, S widened to double.
bool HasLetter(const TGCode& g, char letter) {
  switch (letter) {
    case 'X': return g.HasX;
    case 'Y': return g.HasY;
    case 'Z': return g.HasZ;
    case 'E': return g.HasE;
    case 'F': return g.HasF;
    case 'T': return g.HasT;
    case 'B': return g.HasB;
    case 'S': return g.HasS;
  }
  ADD_FAILURE() << "not a record letter: " << letter;
  return false;
}

double ValueOf(const TGCode& g, char letter) {
  switch (letter) {
    case 'X': return g.X;
    case 'Y': return g.Y;
    case 'Z': return g.Z;
    case 'E': return g.E;
    case 'F': return g.F;
    case 'T': return g.T;
    case 'B': return g.B;
    case 'S': return g.S;
  }
  ADD_FAILURE() << "not a record letter: " << letter;
  return 0;
}

constexpr char kRecordLetters[] = "XYZEFTBS";

// A record whose values are all non-zero, so a parse that forgets to zero a value shows.
TGCode StaleRecord() {
  TGCode g;
  g.X = g.Y = g.Z = g.E = g.F = g.T = g.B = 777;
  g.S = 777;
  return g;
}

class ParseGCodeLineTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseGCodeLineTable, FillsCodeFlagsAndValues) {
  const ParseCase& c = GetParam();
  TGCode g = StaleRecord();
  const std::string returned = ParseGCodeLine(c.line, g);
  EXPECT_EQ(g.Code, c.code) << "the command code is G or M with its digits as written";
  EXPECT_EQ(returned, g.Code) << "the result is the record's code";
  for (const char* letter = kRecordLetters; *letter != '\0'; ++letter) {
    bool expected = false;
    for (const Letter& l : c.letters) {
      if (l.name != *letter) continue;
      expected = true;
      EXPECT_DOUBLE_EQ(ValueOf(g, *letter), l.value) << "value of " << *letter << " is its first occurrence";
    }
    EXPECT_EQ(HasLetter(g, *letter), expected) << "flag of " << *letter << " is set exactly when the letter occurs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseGCodeLineTable,
    ::testing::Values(
        // a move with four parameters
        ParseCase{"G1 X10 Y20.5 E0.4 F1800", "G1", {{'X', 10}, {'Y', 20.5}, {'E', 0.4}, {'F', 1800}}},
        // a comment after the parameters
        ParseCase{"M104 S200 ; set temperature", "M104", {{'S', 200}}},
        // a letter after S does not disturb S
        ParseCase{"M104 S200 T0", "M104", {{'S', 200}, {'T', 0}}},
        // the letter right after the code's digits starts a parameter
        ParseCase{"G1X10Y20", "G1", {{'X', 10}, {'Y', 20}}},
        // ";" right after the code's digits ends the line
        ParseCase{"G28;HOME X", "G28", {}},
        // a comment line
        ParseCase{";G1 X10", "", {}},
        // the firmware's M92 report: lower-case words and colons are passed over
        ParseCase{"echo:  M92 X80.00 Y80.00 Z400.00 E93.00", "M92", {{'X', 80}, {'Y', 80}, {'Z', 400}, {'E', 93}}},
        // a temperature reply: the values after "/" belong to no letter
        ParseCase{"ok T:200.0 /200.0 B:60.0 /60.0", "", {{'T', 200}, {'B', 60}}},
        // the first occurrence of a letter wins
        ParseCase{"B:60 B:5", "", {{'B', 60}}},
        // the M114 answer: the step counts after "Count" are ignored
        ParseCase{"X:10.00 Y:20.00 Z:5.00 E:0.00 Count X:800 Y:1600 Z:2000", "", {{'X', 10}, {'Y', 20}, {'Z', 5}, {'E', 0}}},
        // a second G is an ordinary letter once a code is taken
        ParseCase{"G1 G2 X1", "G1", {{'X', 1}}},
        // an M code later in the line replaces the code
        ParseCase{"G1 X1 M2", "M2", {{'X', 1}}},
        // M replaces M too
        ParseCase{"M104 M109 S5", "M109", {{'S', 5}}},
        // G after an M code is an ordinary letter
        ParseCase{"M104 G28 X1", "M104", {{'X', 1}}},
        // the character ending the code's digits is read as a parameter letter, never as a code
        ParseCase{"G1M2 X3", "G1", {{'X', 3}}},
        // leading zeros of the code are kept as written
        ParseCase{"G01 X1", "G01", {{'X', 1}}},
        // lower-case letters are ordinary characters
        ParseCase{"g1 x10", "", {}},
        // S is truncated toward zero
        ParseCase{"S1.9", "", {{'S', 1}}},
        ParseCase{"S-1.9", "", {{'S', -1}}},
        // S beyond 32 bits saturates
        ParseCase{"S99999999999", "", {{'S', std::numeric_limits<int32_t>::max()}}},
        ParseCase{"S-99999999999", "", {{'S', std::numeric_limits<int32_t>::min()}}},
        // a lone minus and a lone letter give 0 with the flag set
        ParseCase{"X-", "", {{'X', 0}}},
        ParseCase{"X", "", {{'X', 0}}},
        // letters followed by a letter or the end are taken with 0
        ParseCase{"G28 X Y", "G28", {{'X', 0}, {'Y', 0}}},
        // blanks inside a number are skipped
        ParseCase{"X1 2", "", {{'X', 12}}},
        ParseCase{"Z 1 0 . 5 F9", "", {{'Z', 10.5}, {'F', 9}}},
        // colons with or without a blank
        ParseCase{"X:10", "", {{'X', 10}}},
        ParseCase{"X: 10", "", {{'X', 10}}},
        // a comma is not part of a number
        ParseCase{"X1,5", "", {{'X', 1}}},
        // a plus sign is not part of a number
        ParseCase{"X+5", "", {{'X', 0}}},
        // texts that do not convert give 0
        ParseCase{"X1-2 Y1.2.3 Z. E--1", "", {{'X', 0}, {'Y', 0}, {'Z', 0}, {'E', 0}}},
        // a point may start or end the digits
        ParseCase{"X-.5 Y5.", "", {{'X', -0.5}, {'Y', 5}}},
        // a letter directly before ";"
        ParseCase{"X5 Y;6", "", {{'X', 5}, {'Y', 0}}},
        // ";" right after a value ends the line
        ParseCase{"X5;Y6", "", {{'X', 5}}},
        // G not followed by a digit is a letter without a record slot; the X after it still counts
        ParseCase{"GX1", "", {{'X', 1}}},
        // a G or M as the last character is no code
        ParseCase{"X1 M", "", {{'X', 1}}},
        // line number and checksum around a command
        ParseCase{"N12 G1 X1*34", "G1", {{'X', 1}}},
        // a carriage return left at the end is passed over
        ParseCase{"G1 X10\r", "G1", {{'X', 10}}},
        // an exponent is not part of a number: "e" ends the value and "5" is passed over
        ParseCase{"X1e5", "", {{'X', 1}}},
        // a number beyond the double range does not convert
        ParseCase{"X1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000000000000000000000",
                  "", {{'X', 0}}},
        // the empty line
        ParseCase{"", "", {}}));

TEST(ParseGCodeLine, ValueWithManyBlanksIsReadWhole) {
  // More value characters than fit in the parser's stack buffer, spread by blanks.
  std::string line = "E";
  std::string digits;
  for (int i = 0; i < 150; ++i) {
    line += " 1";
    digits += "1";
  }
  line += " F5";
  TGCode g;
  ParseGCodeLine(line, g);
  EXPECT_TRUE(g.HasE && g.HasF);
  EXPECT_DOUBLE_EQ(g.E, std::stod(digits)) << "every digit of a value belongs to it, however many blanks";
  EXPECT_DOUBLE_EQ(g.F, 5) << "the letter after a long value is read";
}

TEST(ParseGCodeLine, EmptyTextForgetsTheRecordButKeepsValues) {
  TGCode g;
  ParseGCodeLine("G1 X1 Y2 Z3 E4 F5 T6 B7 S8", g);
  ParseGCodeLine("", g);
  EXPECT_EQ(g.Code, "");
  EXPECT_FALSE(g.HasX || g.HasY || g.HasZ || g.HasE || g.HasF || g.HasT || g.HasB || g.HasS)
      << "parsing the empty text clears every flag";
  EXPECT_EQ(g.X + g.Y + g.Z + g.E + g.F + g.T + g.B, 28) << "parsing never touches values of absent letters";
  EXPECT_EQ(g.S, 8) << "parsing never touches values of absent letters";
}

TEST(ParseGCodeLine, SecondLineOverwritesOnlyItsOwnLetters) {
  TGCode g;
  ParseGCodeLine("G1 X1 Y2 S3", g);
  ParseGCodeLine("M105 Y-", g);
  EXPECT_EQ(g.Code, "M105");
  EXPECT_TRUE(g.HasY);
  EXPECT_EQ(g.Y, 0) << "a taken letter is set to 0 before its text is converted";
  EXPECT_FALSE(g.HasX || g.HasS) << "letters of the earlier line are no longer present";
  EXPECT_EQ(g.X, 1) << "values of absent letters keep their old contents";
  EXPECT_EQ(g.S, 3) << "values of absent letters keep their old contents";
}

TEST(ParseGCodeLine, CallersLineIsNotModified) {
  const std::string line = "G1 X1 2 ;comment";
  std::string copy = line;
  TGCode g;
  ParseGCodeLine(copy, g);
  EXPECT_EQ(copy, line);
}

// A numpunct facet that makes "," the decimal point of the global C++ locale.
struct CommaDecimalPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(ParseGCodeLine, PointIsDecimalPointWhateverTheLocale) {
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
  TGCode g;
  ParseGCodeLine("G1 X1.5 Y2,5", g);
  std::locale::global(previous);
  EXPECT_DOUBLE_EQ(g.X, 1.5) << "\".\" is the decimal point regardless of the user's locale";
  EXPECT_DOUBLE_EQ(g.Y, 2) << "a comma is never part of a number";
}

}  // namespace

namespace {

// The parse written step by step as the rules read: a 1-based position, one character examined per
// round, a step back after a value. The parser under test scans differently (values are read in
// place); random lines over the characters that matter must give the same record.
TGCode ReferenceParse(const std::string& line, TGCode g) {
  g.Code.clear();
  g.HasX = g.HasY = g.HasZ = g.HasE = g.HasF = g.HasT = g.HasB = g.HasS = false;
  const auto at = [&line](size_t i) { return line[i - 1]; };  // 1-based
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t n = line.size();
  size_t i = 0;
  while (true) {
    ++i;
    if (i > n) break;
    char c = at(i);
    if (c == ';') break;
    if ((c == 'M' || (c == 'G' && g.Code.empty())) && i < n && isDigit(at(i + 1))) {
      g.Code = std::string(1, c);
      ++i;
      while (i <= n && isDigit(at(i))) g.Code += at(i++);
      if (i > n) break;
      c = at(i);
      if (c == ';') break;
    }
    if (c < 'A' || c > 'Z') continue;
    std::string text;
    bool endedOnCharacter = false;
    while (true) {
      ++i;
      if (i > n) break;
      const char v = at(i);
      if (v == ' ' || v == ':') continue;
      if (isDigit(v) || v == '-' || v == '.') {
        text += v;
        continue;
      }
      endedOnCharacter = true;
      break;
    }
    if (endedOnCharacter) --i;
    // Conversion: optional leading minus, digits, at most one point, at least one digit.
    double value = 0;
    size_t digits = 0, points = 0, misplaced = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      if (isDigit(text[k])) ++digits;
      else if (text[k] == '.') ++points;
      else if (k != 0) ++misplaced;
    }
    if (digits > 0 && points <= 1 && misplaced == 0) {
      std::istringstream in(text);
      in.imbue(std::locale::classic());
      in >> value;
    }
    double* slot = nullptr;
    bool* has = nullptr;
    switch (c) {
      case 'X': slot = &g.X; has = &g.HasX; break;
      case 'Y': slot = &g.Y; has = &g.HasY; break;
      case 'Z': slot = &g.Z; has = &g.HasZ; break;
      case 'E': slot = &g.E; has = &g.HasE; break;
      case 'F': slot = &g.F; has = &g.HasF; break;
      case 'T': slot = &g.T; has = &g.HasT; break;
      case 'B': slot = &g.B; has = &g.HasB; break;
      case 'S':
        if (!g.HasS) {
          g.S = value >= 2147483647.0    ? INT32_MAX
                : value <= -2147483648.0 ? INT32_MIN
                                         : static_cast<int32_t>(value);
          g.HasS = true;
        }
        break;
    }
    if (slot != nullptr && !*has) {
      *slot = value;
      *has = true;
    }
  }
  return g;
}

TEST(ParseGCodeLine, RandomLinesFollowTheStepwiseRules) {
  // Letters, code starts, value characters, separators passed over or ending values, comments.
  const std::string alphabet = "GMXYZEFTBSNAgx0123456789012345.-: ;,+\r/*";
  std::mt19937 random(20261215);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<size_t> length(0, 24);
  TGCode parsed;
  TGCode expected;
  for (int round = 0; round < 100000; ++round) {
    std::string line;
    for (size_t k = length(random); k > 0; --k) line += alphabet[pick(random)];
    expected = ReferenceParse(line, parsed);
    ParseGCodeLine(line, parsed);
    ASSERT_EQ(parsed.Code, expected.Code) << "code of \"" << line << "\" as the stepwise rules give it";
    const bool sameFlags = parsed.HasX == expected.HasX && parsed.HasY == expected.HasY &&
                           parsed.HasZ == expected.HasZ && parsed.HasE == expected.HasE &&
                           parsed.HasF == expected.HasF && parsed.HasT == expected.HasT &&
                           parsed.HasB == expected.HasB && parsed.HasS == expected.HasS;
    ASSERT_TRUE(sameFlags) << "flags of \"" << line << "\" as the stepwise rules give them";
    const bool sameValues = parsed.X == expected.X && parsed.Y == expected.Y && parsed.Z == expected.Z &&
                            parsed.E == expected.E && parsed.F == expected.F && parsed.T == expected.T &&
                            parsed.B == expected.B && parsed.S == expected.S;
    ASSERT_TRUE(sameValues) << "values of \"" << line << "\" as the stepwise rules give them";
  }
}

TEST(ParseGCodeView, ConvertsOnlyTheChosenValues) {
  const std::string alphabet = "GMXYZEFTBS0123456789.-: ;";
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> choice(0, 255);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (int k = 0; k < 16; ++k) line += alphabet[pick(random)];
    const auto values = static_cast<uint8_t>(choice(random));
    const TGCode stale = StaleRecord();
    const TGCode full = ReferenceParse(line, stale);
    TGCode partial = stale;
    ParseGCodeView(line, partial, values);
    ASSERT_EQ(partial.Code, full.Code) << "the code does not depend on the values chosen";
    const struct {
      uint8_t bit;
      bool has, fullHas;
      double value, fullValue, staleValue;
    } letters[] = {
        {kGCodeValueX, partial.HasX, full.HasX, partial.X, full.X, stale.X},
        {kGCodeValueY, partial.HasY, full.HasY, partial.Y, full.Y, stale.Y},
        {kGCodeValueZ, partial.HasZ, full.HasZ, partial.Z, full.Z, stale.Z},
        {kGCodeValueE, partial.HasE, full.HasE, partial.E, full.E, stale.E},
        {kGCodeValueF, partial.HasF, full.HasF, partial.F, full.F, stale.F},
        {kGCodeValueT, partial.HasT, full.HasT, partial.T, full.T, stale.T},
        {kGCodeValueB, partial.HasB, full.HasB, partial.B, full.B, stale.B},
        {kGCodeValueS, partial.HasS, full.HasS, static_cast<double>(partial.S), static_cast<double>(full.S),
         static_cast<double>(stale.S)},
    };
    for (const auto& l : letters) {
      ASSERT_EQ(l.has, l.fullHas) << "flags of \"" << line << "\" are those of the full parse";
      const double expected = (values & l.bit) != 0 ? l.fullValue : l.staleValue;
      ASSERT_EQ(l.value, expected) << "in \"" << line << "\" chosen values are converted, the others untouched";
    }
  }
}

}  // namespace
