// G-code line parser and number printer of the module utils.
#include "gcode/gcode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "gcode/gcode_view.h"
#include "gcode/number_text.h"

namespace {

// Value texts longer than this (only lines with thousands of blanks or digits inside one value)
// are collected on the heap instead of the stack.
constexpr size_t kValueTextStackChars = 96;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exact powers of ten as doubles: 10^0 to 10^22.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPowerOfTen = 22;
// Integers up to 2^53 are exact in a double.
constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;
// Digits that always fit the 64-bit mantissa accumulator.
constexpr int kMaxAccumulatedDigits = 19;

// A value text converts when it is an optional leading minus, then digits with at most one point,
// and at least one digit. "." is the decimal point whatever the user's locale.
bool ConvertValueText(std::string_view text, double& result) {
  const bool negative = !text.empty() && text.front() == '-';
  uint64_t mantissa = 0;
  int digits = 0;
  int fractionDigits = 0;
  bool point = false;
  for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (digits < kMaxAccumulatedDigits) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (point) ++fractionDigits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // A mantissa and a power of ten both exact: one division rounds correctly, as a full conversion
  // would. The short numbers of G-code nearly always take this way.
  if (digits <= kMaxAccumulatedDigits && mantissa <= kMaxExactMantissa && fractionDigits <= kMaxExactPowerOfTen) {
    const double value = static_cast<double>(mantissa) / kExactPowersOfTen[fractionDigits];
    result = negative ? -value : value;
    return true;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Magnitudes beyond the double range do not convert; the value then stays 0.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  result = value;
  return true;
}

int32_t TruncateToInt32(double value) {
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  if (value >= kMax) return std::numeric_limits<int32_t>::max();
  if (value <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The slot of a parameter letter in the record; `has` is nullptr for letters the record does not keep.
struct Slot {
  double* value;
  bool* has;
  uint8_t bit;
};

Slot SlotOf(char letter, TGCode& gcode) {
  switch (letter) {
    case 'X': return {&gcode.X, &gcode.HasX, kGCodeValueX};
    case 'Y': return {&gcode.Y, &gcode.HasY, kGCodeValueY};
    case 'Z': return {&gcode.Z, &gcode.HasZ, kGCodeValueZ};
    case 'E': return {&gcode.E, &gcode.HasE, kGCodeValueE};
    case 'F': return {&gcode.F, &gcode.HasF, kGCodeValueF};
    case 'T': return {&gcode.T, &gcode.HasT, kGCodeValueT};
    case 'B': return {&gcode.B, &gcode.HasB, kGCodeValueB};
    case 'S': return {nullptr, &gcode.HasS, kGCodeValueS};
    default: return {nullptr, nullptr, 0};
  }
}

// Only the first occurrence of a letter counts; its value is set to 0, then to the converted text.
void StoreValue(char letter, std::string_view text, TGCode& gcode, uint8_t values) {
  const Slot slot = SlotOf(letter, gcode);
  if (slot.has == nullptr || *slot.has) return;
  *slot.has = true;
  if ((values & slot.bit) == 0) return;
  double value = 0;
  ConvertValueText(text, value);
  if (slot.value != nullptr) {
    *slot.value = value;
  } else {
    gcode.S = TruncateToInt32(value);
  }
}

bool IsValueChar(char c) { return IsDigit(c) || c == '-' || c == '.'; }
bool IsSkippedInValue(char c) { return c == ' ' || c == ':'; }

// Collects the value text of the parameter letter at `letterPos`: blanks and colons are passed
// over, digits, minus and point are taken, anything else ends it. Returns the position of the
// character that ended the value, or line.size() at the end of the line.
size_t ScanValue(std::string_view line, size_t letterPos, TGCode& gcode, uint8_t values) {
  const char letter = line[letterPos];
  size_t pos = letterPos + 1;
  // Common case: the value is one unbroken run right after the letter, read in place; blanks and
  // colons after it end it unless more value characters follow them.
  const size_t runStart = pos;
  while (pos < line.size() && IsValueChar(line[pos])) ++pos;
  const size_t runEnd = pos;
  while (pos < line.size() && IsSkippedInValue(line[pos])) ++pos;
  if (pos == line.size() || !IsValueChar(line[pos])) {
    StoreValue(letter, line.substr(runStart, runEnd - runStart), gcode, values);
    return pos;
  }
  // Blanks or colons inside the value: gather its characters.
  char stackText[kValueTextStackChars];
  std::string heapText;
  size_t length = 0;
  for (pos = runStart; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (IsSkippedInValue(c)) continue;
    if (!IsValueChar(c)) break;
    if (length < kValueTextStackChars) {
      stackText[length] = c;
    } else {
      if (heapText.empty()) heapText.assign(stackText, kValueTextStackChars);
      heapText.push_back(c);
    }
    ++length;
  }
  const std::string_view text =
      length <= kValueTextStackChars ? std::string_view(stackText, length) : std::string_view(heapText);
  StoreValue(letter, text, gcode, values);
  return pos;
}

}  // namespace

void ParseGCodeView(std::string_view text, TGCode& gcode, uint8_t values) {
  gcode.Code.clear();
  gcode.HasX = gcode.HasY = gcode.HasZ = gcode.HasE = false;
  gcode.HasF = gcode.HasT = gcode.HasB = gcode.HasS = false;

  const size_t size = text.size();
  size_t pos = 0;
  while (pos < size) {
    char c = text[pos];
    if (c == ';') break;
    const bool codeStart = (c == 'M' || (c == 'G' && gcode.Code.empty())) && pos + 1 < size &&
                           IsDigit(text[pos + 1]);
    if (codeStart) {
      size_t end = pos + 1;
      while (end < size && IsDigit(text[end])) ++end;
      gcode.Code.assign(text.data() + pos, end - pos);
      // The character that ended the digits is examined at once as an ordinary character.
      pos = end;
      if (pos == size) break;
      c = text[pos];
      if (c == ';') break;
    }
    if (c >= 'A' && c <= 'Z') {
      // The character that ended the value is examined in its own right on the next round.
      pos = ScanValue(text, pos, gcode, values);
    } else {
      ++pos;
    }
  }
}

std::string ParseGCodeLine(const std::string& line, TGCode& gcode) {
  ParseGCodeView(line, gcode);
  return gcode.Code;
}

std::string FormatGCodeNumber(double value) {
  if (!std::isfinite(value)) return FormatGeneral15(value, '.');
  const double hundredfold = value >= 0 ? value * 100 + 0.5 : value * 100 - 0.5;
  // 2^63: the bounds of a 64-bit integer, exactly representable.
  constexpr double kInt64Bound = 9223372036854775808.0;
  if (hundredfold >= kInt64Bound || hundredfold <= -kInt64Bound) {
    // Such magnitudes are whole numbers already (beyond 2^53); rounding to hundredths keeps them.
    return FormatGeneral15(value, '.');
  }
  const int64_t hundredths = static_cast<int64_t>(hundredfold);
  return FormatGeneral15(static_cast<double>(hundredths) / 100, '.');
}

std::string FormatGCodeDecimals(double value, int decimals) {
  constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const int places = std::clamp(decimals, 0, 9);
  const double scale = kPowers[places];
  const double scaled = value >= 0 ? value * scale + 0.5 : value * scale - 0.5;
  constexpr double kInt64Bound = 9223372036854775808.0;
  if (!std::isfinite(value) || scaled >= kInt64Bound || scaled <= -kInt64Bound)
    return FormatGCodeNumber(value);
  const int64_t units = static_cast<int64_t>(scaled);
  if (units == 0) return "0";
  // The digits of |units|, the point placed `places` from the right, trailing zeros after it dropped.
  std::string digits =
      std::to_string(units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units));
  if (digits.size() <= static_cast<size_t>(places))
    digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
  std::string text = units < 0 ? "-" : "";
  const size_t point = digits.size() - static_cast<size_t>(places);
  text.append(digits, 0, point);
  size_t fractionEnd = digits.size();
  while (fractionEnd > point && digits[fractionEnd - 1] == '0') --fractionEnd;
  if (fractionEnd > point) text.append(".").append(digits, point, fractionEnd - point);
  return text;
}
