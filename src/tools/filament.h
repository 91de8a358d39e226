// Filament calculator: mass, density or length of a round filament from the other two and its
// diameter. Plain C++, no Qt. Extended precision, operations in a fixed order so the results match
// to the last digit shown.
#pragma once

#include <cstdint>

// Mass in grams: ((density * pi) * r) * r * length / 1000, with r = diameter / 2.
// Throws std::range_error ("Результат вне допустимого диапазона.") when the result is no finite number.
long double FilamentMass(long double diameterMm, long double lengthMm, long double densityGcm3);

// Density in g/cm³: mass / V with V = (r * pi) * r * length / 1000.
// Throws std::domain_error ("Деление на ноль.") when V is 0 (a diameter or length of 0), and
// std::range_error when the result is no finite number.
long double FilamentDensity(long double diameterMm, long double lengthMm, long double massG);

// Length in mm: mass / (((density * pi) * r) * r) * 1000 + 0.5, truncated toward zero (rounded
// half up for positive lengths). Throws std::domain_error when the divisor is 0 (a diameter or
// density of 0), std::range_error when the result lies outside the 64-bit range.
int64_t FilamentLength(long double diameterMm, long double densityGcm3, long double massG);
