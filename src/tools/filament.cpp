// Filament calculator formulas.
#include "tools/filament.h"

#include <cmath>
#include <stdexcept>

namespace {

// pi to the full precision of long double.
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kDiameterToRadius = 2;
constexpr long double kMm3PerCm3 = 1000;
constexpr long double kRoundHalfUp = 0.5L;
// 2^63: the bounds of a 64-bit integer, exactly representable.
constexpr long double kInt64Bound = 9223372036854775808.0L;

const char* const kDivisionByZero = "Деление на ноль.";
const char* const kOutOfRange = "Результат вне допустимого диапазона.";

long double Finite(long double value) {
  if (!std::isfinite(value)) throw std::range_error(kOutOfRange);
  return value;
}

}  // namespace

long double FilamentMass(long double diameterMm, long double lengthMm, long double densityGcm3) {
  const long double r = diameterMm / kDiameterToRadius;
  return Finite(densityGcm3 * kPi * r * r * lengthMm / kMm3PerCm3);
}

long double FilamentDensity(long double diameterMm, long double lengthMm, long double massG) {
  const long double r = diameterMm / kDiameterToRadius;
  const long double volumeCm3 = r * kPi * r * lengthMm / kMm3PerCm3;
  if (volumeCm3 == 0) throw std::domain_error(kDivisionByZero);
  return Finite(massG / volumeCm3);
}

int64_t FilamentLength(long double diameterMm, long double densityGcm3, long double massG) {
  const long double r = diameterMm / kDiameterToRadius;
  // g/cm³ times mm² is grams per metre.
  const long double gramsPerMetre = densityGcm3 * kPi * r * r;
  if (gramsPerMetre == 0) throw std::domain_error(kDivisionByZero);
  const long double lengthMm = massG / gramsPerMetre * kMm3PerCm3 + kRoundHalfUp;
  // Truncation toward zero fits 64 bits from just above -2^63 - 1 up to just below 2^63.
  if (!(lengthMm > -kInt64Bound - 1 && lengthMm < kInt64Bound)) throw std::range_error(kOutOfRange);
  return static_cast<int64_t>(lengthMm);
}
