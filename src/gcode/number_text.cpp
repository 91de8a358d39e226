// Reading and writing the numbers of entry fields (the pure part of the input checks of TDB).
#include "gcode/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kSignificantDigits = 15;
// Plain notation from 10^-4 up to, not including, 10^15; exponent notation outside.
constexpr int kPlainMinExponent = -4;
constexpr int kPlainMaxExponent = 14;
// One past the largest magnitude of a 32-bit signed number (that of -2147483648).
constexpr uint64_t kWholeMagnitudeLimit = uint64_t{1} << 31;

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Length in bytes of the UTF-8 character starting at `pos`; a byte that does not start a
// well-formed sequence counts as one character of its own.
size_t Utf8CharLength(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (pos + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if (next < 0x80 || next > 0xBF) return 1;
  }
  return length;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int32_t> ReadWholeNumber(const std::string& text) {
  size_t pos = text.find_first_not_of(' ');
  if (pos == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') {
    negative = text[pos] == '-';
    ++pos;
  }
  // The sign stands before either form: "-$10" is -16.
  int base = 10;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    base = 16;
    pos += 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos == text.size()) return std::nullopt;
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > kWholeMagnitudeLimit) return std::nullopt;
  }
  if (!negative && magnitude == kWholeMagnitudeLimit) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(value);
}

std::string ReplaceFloatSeparators(const std::string& text, char separator) {
  std::string replaced;
  replaced.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (IsDecimalDigit(c) || c == '+' || c == '-') {
      replaced.push_back(c);
      ++pos;
    } else {
      replaced.push_back(separator);
      pos += Utf8CharLength(text, pos);
    }
  }
  return replaced;
}

std::optional<long double> ReadDecimalNumber(const std::string& text, char separator) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The number in C notation for from_chars: digits, "." and digits, no sign.
  std::string plain;
  bool hasSeparator = false;
  bool hasDigit = false;
  bool integerNonZero = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (IsDecimalDigit(c)) {
      hasDigit = true;
      if (!hasSeparator && c != '0') integerNonZero = true;
      plain.push_back(c);
    } else if (c == separator && !hasSeparator) {
      hasSeparator = true;
      plain.push_back('.');
    } else {
      return std::nullopt;
    }
  }
  if (!hasDigit) {
    if (!hasSeparator) return std::nullopt;
    return 0.0L;  // a lone separator reads as zero
  }
  long double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large for the type is a fault; too small to be told from zero is zero.
    if (integerNonZero) return std::nullopt;
    value = 0;
  } else if (error != std::errc() || end != plain.data() + plain.size()) {
    return std::nullopt;
  }
  if (value == 0) return 0.0L;  // never "-0"
  return negative ? -value : value;
}

std::string FormatGeneral15(long double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // "d.dddddddddddddde±x": the value rounded to 15 significant digits.
  char scientific[64];
  const auto written = std::to_chars(scientific, scientific + sizeof scientific, value,
                                     std::chars_format::scientific, kSignificantDigits - 1);
  const std::string_view text(scientific, static_cast<size_t>(written.ptr - scientific));
  const bool negative = text.front() == '-';
  const size_t mantissaStart = negative ? 1 : 0;
  const size_t exponentMark = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + exponentMark + 1 + (text[exponentMark + 1] == '+' ? 1 : 0),
                  text.data() + text.size(), exponent);
  std::string digits;
  for (size_t i = mantissaStart; i < exponentMark; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string result = negative ? "-" : "";
  if (exponent >= kPlainMinExponent && exponent <= kPlainMaxExponent) {
    if (exponent >= 0) {
      const size_t integerDigits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integerDigits) {
        result += digits;
        result.append(integerDigits - digits.size(), '0');
      } else {
        result.append(digits, 0, integerDigits);
        result.push_back(separator);
        result.append(digits, integerDigits);
      }
    } else {
      result.push_back('0');
      result.push_back(separator);
      result.append(static_cast<size_t>(-exponent - 1), '0');
      result += digits;
    }
    return result;
  }
  result.push_back(digits.front());
  if (digits.size() > 1) {
    result.push_back(separator);
    result.append(digits, 1);
  }
  result.push_back('E');
  if (exponent < 0) result.push_back('-');
  result += std::to_string(std::abs(exponent));
  return result;
}
