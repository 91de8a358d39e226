// Filament calculator formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "gcode/gcode.h"
#include "tools/filament.h"

namespace {

// A few units of the last place of long double; pi or a product in double precision would miss it.
constexpr long double kTolerance = 1e-17L;

TEST(FilamentFormulas, ExamplesForDiameter175) {
  // 1.24 * pi * 0.875² * 1000 / 1000
  EXPECT_NEAR(FilamentMass(1.75L, 1000, 1.24L), 2.98254952550180995577L, kTolerance);
  EXPECT_EQ(FormatGCodeNumber(static_cast<double>(FilamentMass(1.75L, 1000, 1.24L))), "2.98");
  // 1 / (1.24 * pi * 0.875²) * 1000 = 335.28..., plus 0.5, cut
  EXPECT_EQ(FilamentLength(1.75L, 1.24L, 1), 335);
  // 1 / (0.875 * pi * 0.875 * 330 / 1000)
  EXPECT_NEAR(FilamentDensity(1.75L, 330, 1), 1.25985360023269035117L, kTolerance);
  EXPECT_EQ(FormatGCodeNumber(static_cast<double>(FilamentDensity(1.75L, 330, 1))), "1.26");
}

TEST(FilamentFormulas, ExtendedPrecisionInTheGivenOrder) {
  // With every product in long double, the density computed back from a mass returns the density
  // to within a few units of the last place of long double, finer than a double could hold.
  const long double mass = FilamentMass(2.85L, 123456, 1.27L);
  const long double density = FilamentDensity(2.85L, 123456, mass);
  EXPECT_NEAR(density, 1.27L, 8 * std::numeric_limits<long double>::epsilon())
      << "the formulas compute in extended precision";
}

struct LengthCase {
  long double diameterMm;
  long double densityGcm3;
  long double massG;
  int64_t lengthMm;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << static_cast<double>(c.diameterMm) << "/" << static_cast<double>(c.densityGcm3) << "/"
      << static_cast<double>(c.massG);
}

class FilamentLengthTable : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FilamentLengthTable, RoundsHalfUpThenTruncates) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(FilamentLength(c.diameterMm, c.densityGcm3, c.massG), c.lengthMm)
      << "0.5 is added, then the length is cut toward zero";
}

// For d = 2 / sqrt(pi) the cross-section is 1 mm², so the raw length is mass / density * 1000.
const long double kUnitAreaDiameter = 2 / std::sqrt(3.141592653589793238462643383279502884L);

INSTANTIATE_TEST_SUITE_P(
    Values, FilamentLengthTable,
    ::testing::Values(
        // the example: 335.28 rounds down
        LengthCase{1.75L, 1.24L, 1, 335},
        // a raw length of 2.7 rounds up to 3
        LengthCase{kUnitAreaDiameter, 1, 0.0027L, 3},
        // a negative mass: -3.2 becomes -2.7, then -2
        LengthCase{kUnitAreaDiameter, 1, -0.0032L, -2},
        // a zero mass gives 0
        LengthCase{1.75L, 1.24L, 0, 0},
        // beyond 32 bits is still a length
        LengthCase{kUnitAreaDiameter, 1, 3000000, 3000000000}));

TEST(FilamentFormulas, NegativeInputsFollowTheFormulas) {
  EXPECT_LT(FilamentMass(1.75L, -1000, 1.24L), 0) << "negative inputs are not refused";
  EXPECT_GT(FilamentMass(-1.75L, 1000, 1.24L), 0) << "the radius is squared";
  EXPECT_LT(FilamentDensity(1.75L, 330, -1), 0) << "negative inputs are not refused";
}

TEST(FilamentFormulas, ZeroDivisorsAreReported) {
  EXPECT_EQ(FilamentMass(0, 0, 0), 0) << "the mass never divides by an input, so the initial zeros give 0";
  const auto expectDivisionByZero = [](auto compute, const char* what) {
    try {
      compute();
      ADD_FAILURE() << what << " must report the division by zero";
    } catch (const std::domain_error& e) {
      EXPECT_EQ(std::string(e.what()), "Деление на ноль.");
    }
  };
  expectDivisionByZero([] { FilamentDensity(0, 330, 1); }, "density with diameter 0");
  expectDivisionByZero([] { FilamentDensity(1.75L, 0, 1); }, "density with length 0");
  expectDivisionByZero([] { FilamentDensity(0, 0, 0); }, "density with every field 0");
  expectDivisionByZero([] { FilamentLength(0, 1.24L, 1); }, "length with diameter 0");
  expectDivisionByZero([] { FilamentLength(1.75L, 0, 1); }, "length with density 0");
  expectDivisionByZero([] { FilamentLength(0, 0, 0); }, "length with every field 0");
}

TEST(FilamentFormulas, ResultsOutOfRangeAreReported) {
  // Raw length 9.3e18 mm, beyond 2^63.
  EXPECT_THROW(FilamentLength(kUnitAreaDiameter, 1, 9.3e15L), std::range_error);
  EXPECT_THROW(FilamentLength(kUnitAreaDiameter, 1, -9.3e15L), std::range_error);
  // A density so small that the length overflows long double altogether.
  EXPECT_THROW(FilamentLength(1.75L, 1e-4940L, 1e4000L), std::range_error);
  // 0 * infinity: a diameter so large that the area overflows, with length 0.
  EXPECT_THROW(FilamentDensity(1e3000L, 0, 1), std::range_error);
  EXPECT_THROW(FilamentMass(1e3000L, 1e3000L, 1), std::range_error);
  try {
    FilamentLength(kUnitAreaDiameter, 1, 9.3e15L);
  } catch (const std::range_error& e) {
    EXPECT_EQ(std::string(e.what()), "Результат вне допустимого диапазона.");
  }
}

}  // namespace
