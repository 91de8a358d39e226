// Numbers typed into entry fields: whole numbers, the separator rewrite, decimal numbers and their
// 15-digit general form, for both locale separators.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gcode/number_text.h"

namespace {

struct WholeCase {
  std::string text;
  std::optional<int32_t> value;  // nullopt: a fault
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadWholeNumberTable : public ::testing::TestWithParam<WholeCase> {};

TEST_P(ReadWholeNumberTable, ReadsOrRefuses) {
  EXPECT_EQ(ReadWholeNumber(GetParam().text), GetParam().value)
      << "leading spaces, a sign, decimal or $/x/0x hexadecimal digits, nothing after, 32-bit signed";
}

constexpr int32_t kMin32 = INT32_MIN;
constexpr int32_t kMax32 = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadWholeNumberTable,
    ::testing::Values(
        // leading zeros are dropped
        WholeCase{"007", 7}, WholeCase{"0000000000000000000000042", 42}, WholeCase{"0", 0},
        // a plus sign is dropped
        WholeCase{"+5", 5},
        // a minus zero is zero
        WholeCase{"-0", 0},
        // leading spaces are skipped, trailing ones are a fault
        WholeCase{" 12", 12}, WholeCase{"   -3", -3}, WholeCase{"12 ", std::nullopt},
        // nothing to read
        WholeCase{"", std::nullopt}, WholeCase{"   ", std::nullopt}, WholeCase{"+", std::nullopt},
        WholeCase{"-", std::nullopt},
        // the 32-bit signed bounds
        WholeCase{"2147483647", kMax32}, WholeCase{"2147483648", std::nullopt},
        WholeCase{"-2147483648", kMin32}, WholeCase{"-2147483649", std::nullopt},
        // far beyond the range
        WholeCase{"99999999999999999999999999", std::nullopt},
        // hexadecimal after "$", "x", "X", "0x", "0X", either case of digits
        WholeCase{"$1F", 31}, WholeCase{"x1f", 31}, WholeCase{"X10", 16}, WholeCase{"0x10", 16},
        WholeCase{"0X7FFFFFFF", kMax32}, WholeCase{"$7fffffff", kMax32},
        // the sign stands before the hexadecimal form and the range holds for the signed value
        WholeCase{"-$10", -16}, WholeCase{" +0xA", 10}, WholeCase{"-0x80000000", kMin32},
        WholeCase{"$80000000", std::nullopt}, WholeCase{"$FFFFFFFF", std::nullopt},
        // a prefix without digits, or hexadecimal digits without a prefix
        WholeCase{"$", std::nullopt}, WholeCase{"0x", std::nullopt}, WholeCase{"1F", std::nullopt},
        WholeCase{"$G", std::nullopt}, WholeCase{"00x1", std::nullopt},
        // anything else is a fault
        WholeCase{"1 2", std::nullopt}, WholeCase{"1.0", std::nullopt}, WholeCase{"1,0", std::nullopt},
        WholeCase{"--1", std::nullopt}, WholeCase{"- 5", std::nullopt}, WholeCase{"12a", std::nullopt},
        WholeCase{"\t1", std::nullopt}));

// One entry checked as a decimal number: the rewrite of step 2, then the reading and general form.
struct DecimalCase {
  std::string typed;
  char separator;
  std::string replaced;            // the field after the separator rewrite
  std::optional<std::string> shown;  // the field after a successful check; nullopt: a fault
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << '"' << c.typed << "\" with '" << c.separator << "'"; }

class DecimalEntryTable : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalEntryTable, RewritesReadsAndShows) {
  const DecimalCase& c = GetParam();
  const std::string replaced = ReplaceFloatSeparators(c.typed, c.separator);
  EXPECT_EQ(replaced, c.replaced) << "every character but digits and signs becomes the separator";
  const std::optional<long double> value = ReadDecimalNumber(replaced, c.separator);
  ASSERT_EQ(value.has_value(), c.shown.has_value()) << "sign, digits, at most one separator, nothing else";
  if (value) {
    EXPECT_EQ(FormatGeneral15(*value, c.separator), *c.shown) << "shortest general form with 15 digits";
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommaLocale, DecimalEntryTable,
    ::testing::Values(
        // a point is taken for the separator
        DecimalCase{"1.5", ',', "1,5", "1,5"},
        // trailing zeros of the fraction go
        DecimalCase{"2,50", ',', "2,50", "2,5"},
        // a separator without fraction
        DecimalCase{"3,", ',', "3,", "3"},
        // a separator without integer part
        DecimalCase{",5", ',', ",5", "0,5"},
        // a space becomes the separator, so "1 000" is one
        DecimalCase{"1 000", ',', "1,000", "1"},
        // an exponent letter becomes the separator
        DecimalCase{"1e5", ',', "1,5", "1,5"},
        // a single letter is a lone separator, which reads as zero
        DecimalCase{"a", ',', ",", "0"},
        // a Cyrillic letter is one character and one separator
        DecimalCase{"1ж5", ',', "1,5", "1,5"}, DecimalCase{"ж", ',', ",", "0"},
        // so is a three-byte character
        DecimalCase{"2€25", ',', "2,25", "2,25"},
        // a byte that is no UTF-8 character is one character as well
        DecimalCase{"\xff" "7", ',', ",7", "0,7"},
        // three letters make three separators: a fault, and the field shows them
        DecimalCase{"abc", ',', ",,,", std::nullopt},
        // two separators
        DecimalCase{"1,2,3", ',', "1,2,3", std::nullopt},
        // two signs
        DecimalCase{"--1", ',', "--1", std::nullopt}, DecimalCase{"+-1", ',', "+-1", std::nullopt},
        // a sign after the digits
        DecimalCase{"1+", ',', "1+", std::nullopt},
        // empty, or a sign alone
        DecimalCase{"", ',', "", std::nullopt}, DecimalCase{"-", ',', "-", std::nullopt},
        // signs
        DecimalCase{"+2", ',', "+2", "2"}, DecimalCase{"-0,5", ',', "-0,5", "-0,5"},
        // a negative zero shows as 0
        DecimalCase{"-,", ',', "-,", "0"}, DecimalCase{"-0", ',', "-0", "0"},
        // below 0.0001 the exponent form, without plus sign or leading zeros
        DecimalCase{"0,00005", ',', "0,00005", "5E-5"},
        // the exponent form read again is a fault: E and the minus do not make a number
        DecimalCase{"5E-5", ',', "5,-5", std::nullopt},
        // 0.0001 itself is plain
        DecimalCase{"0,0001", ',', "0,0001", "0,0001"},
        // the rounded value decides the form: this rounds up to 0.0001
        DecimalCase{"0,000099999999999999999", ',', "0,000099999999999999999", "0,0001"},
        // fifteen significant digits at most
        DecimalCase{"1,23456789012345678", ',', "1,23456789012345678", "1,23456789012346"},
        DecimalCase{"12345,678901234567", ',', "12345,678901234567", "12345,6789012346"},
        // plain up to, not including, 10^15
        DecimalCase{"999999999999999", ',', "999999999999999", "999999999999999"},
        DecimalCase{"1000000000000000", ',', "1000000000000000", "1E15"},
        DecimalCase{"-12345678901234567890", ',', "-12345678901234567890", "-1,23456789012346E19"},
        // a number too large for the type is a fault
        DecimalCase{std::string("1") + std::string(6000, '0'), ',', std::string("1") + std::string(6000, '0'),
                    std::nullopt},
        // one too small to be told from zero is zero
        DecimalCase{std::string("0,") + std::string(6000, '0') + "1", ',',
                    std::string("0,") + std::string(6000, '0') + "1", "0"}));

INSTANTIATE_TEST_SUITE_P(
    PointLocale, DecimalEntryTable,
    ::testing::Values(
        // a comma is taken for the separator
        DecimalCase{"1,5", '.', "1.5", "1.5"},
        // trailing zeros go
        DecimalCase{"2.50", '.', "2.50", "2.5"},
        // a letter becomes a point
        DecimalCase{"1e5", '.', "1.5", "1.5"}, DecimalCase{"1ж5", '.', "1.5", "1.5"},
        // three letters: a fault
        DecimalCase{"abc", '.', "...", std::nullopt},
        // a comma is no separator of its own when the locale uses a point
        DecimalCase{"1,2.3", '.', "1.2.3", std::nullopt},
        // the exponent form with a point
        DecimalCase{"0.00005", '.', "0.00005", "5E-5"}, DecimalCase{"0.1", '.', "0.1", "0.1"}));

TEST(ReadDecimalNumber, OtherSeparatorIsAFault) {
  EXPECT_FALSE(ReadDecimalNumber("1.5", ',').has_value()) << "only the locale's separator may stand in the number";
  EXPECT_FALSE(ReadDecimalNumber("1,5", '.').has_value()) << "only the locale's separator may stand in the number";
}

struct GeneralCase {
  long double value;
  char separator;
  const char* text;
};

void PrintTo(const GeneralCase& c, std::ostream* os) { *os << static_cast<double>(c.value); }

class FormatGeneral15Table : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(FormatGeneral15Table, Prints) {
  EXPECT_EQ(FormatGeneral15(GetParam().value, GetParam().separator), GetParam().text)
      << "15 significant digits; plain for 0 and 1e-4 <= |v| < 1e15, else d,dddE[-]x";
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatGeneral15Table,
    ::testing::Values(
        // the exponent form with a fraction
        GeneralCase{1.2345e20L, ',', "1,2345E20"},
        // negative exponents and values
        GeneralCase{-5e-5L, ',', "-5E-5"}, GeneralCase{1e-300L, '.', "1E-300"},
        // exponents beyond the double range
        GeneralCase{1.5e4000L, '.', "1.5E4000"},
        // plain with a fraction, and leading zeros after the separator
        GeneralCase{0.00012L, ',', "0,00012"}, GeneralCase{-123.25L, '.', "-123.25"},
        // whole numbers with trailing zeros
        GeneralCase{120000.0L, ',', "120000"}));

}  // namespace
