// FormatGCodeNumber: hundredths, rounded half away from zero, "." as separator.
#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <string>

#include "gcode/gcode.h"

namespace {

struct FormatCase {
  double value;
  const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.value; }

class FormatGCodeNumberTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatGCodeNumberTable, PrintsHundredthsInShortestForm) {
  EXPECT_EQ(FormatGCodeNumber(GetParam().value), GetParam().text)
      << "round half away from zero to hundredths, shortest text, point as separator";
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatGCodeNumberTable,
    ::testing::Values(
        // one decimal stays
        FormatCase{12.5, "12.5"},
        // whole numbers have no point
        FormatCase{3, "3"}, FormatCase{100, "100"}, FormatCase{1800, "1800"},
        // half a hundredth rounds away from zero on both sides
        FormatCase{0.125, "0.13"}, FormatCase{-0.125, "-0.13"},
        // more decimals are rounded
        FormatCase{2.5678, "2.57"}, FormatCase{50.623, "50.62"},
        // magnitudes below half a hundredth print as 0, never "-0"
        FormatCase{0.004, "0"}, FormatCase{-0.004, "0"}, FormatCase{-0.0, "0"}, FormatCase{0, "0"},
        // a sum off by one ulp prints as the intended number
        FormatCase{0.1 + 0.2, "0.3"},
        // trailing zeros are dropped
        FormatCase{1.10, "1.1"}, FormatCase{-7.0, "-7"},
        // fifteen significant digits without exponent
        FormatCase{1234567890123.45, "1234567890123.45"},
        // large numbers are never grouped
        FormatCase{999999999999999.0, "999999999999999"},
        // from 10^15 on the general form takes an exponent
        FormatCase{1e15, "1E15"},
        // beyond the 64-bit hundredths the value is already whole and printed as it is
        FormatCase{1e17, "1E17"}, FormatCase{-2.5e300, "-2.5E300"},
        // values that are no numbers at all
        FormatCase{std::numeric_limits<double>::infinity(), "INF"},
        FormatCase{-std::numeric_limits<double>::infinity(), "-INF"},
        FormatCase{std::numeric_limits<double>::quiet_NaN(), "NAN"}));

struct CommaDecimalPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(FormatGCodeNumber, PointWhateverTheLocale) {
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
  const std::string text = FormatGCodeNumber(2.5);
  std::locale::global(previous);
  EXPECT_EQ(text, "2.5") << "G-code numbers always use a point";
}

}  // namespace
