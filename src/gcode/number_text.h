// Reading and writing numbers typed into entry fields, following the user's decimal separator.
// Plain C++ so the rules are tested with case tables for both separators. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whole number: leading spaces, an optional sign, decimal digits (or hexadecimal after "$", "x",
// "X", "0x" or "0X"), nothing after them; must fit in 32 bits signed. nullopt on a fault.
std::optional<int32_t> ReadWholeNumber(const std::string& text);

// Every character (code point) that is not a digit, "+" or "-" becomes `separator`.
std::string ReplaceFloatSeparators(const std::string& text, char separator);

// Decimal number after ReplaceFloatSeparators: optional sign, digits, at most one separator and
// digits; a lone separator reads as zero. nullopt on a fault.
std::optional<long double> ReadDecimalNumber(const std::string& text, char separator);

// Shortest general form with at most 15 significant digits; plain notation for 0 and magnitudes
// in [1e-4, 1e15), otherwise like "5E-5" or "1,5E20".
std::string FormatGeneral15(long double value, char separator);
