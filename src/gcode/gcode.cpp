// G-code line parser and number printer of the module utils.
#include "gcode/gcode.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "gcode/number_text.h"

namespace {

// Value texts longer than this (only lines with thousands of blanks or digits inside one value)
// are collected on the heap instead of the stack.
constexpr size_t kValueTextStackChars = 96;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A value text converts when it is an optional leading minus, then digits with at most one point,
// and at least one digit. "." is the decimal point whatever the user's locale.
bool ConvertValueText(std::string_view text, double& result) {
  size_t digits = 0;
  size_t points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else if (c != '-' || i != 0) {
      return false;
    }
  }
  if (digits == 0 || points > 1) return false;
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

// The slot of a parameter letter in the record, or nullptr for letters the record does not keep.
struct Slot {
  double* value;
  bool* has;
};

Slot SlotOf(char letter, TGCode& gcode) {
  switch (letter) {
    case 'X': return {&gcode.X, &gcode.HasX};
    case 'Y': return {&gcode.Y, &gcode.HasY};
    case 'Z': return {&gcode.Z, &gcode.HasZ};
    case 'E': return {&gcode.E, &gcode.HasE};
    case 'F': return {&gcode.F, &gcode.HasF};
    case 'T': return {&gcode.T, &gcode.HasT};
    case 'B': return {&gcode.B, &gcode.HasB};
    default: return {nullptr, nullptr};
  }
}

void StoreValue(char letter, std::string_view text, TGCode& gcode) {
  if (letter == 'S') {
    if (gcode.HasS) return;
    gcode.S = 0;
    double value = 0;
    if (ConvertValueText(text, value)) gcode.S = TruncateToInt32(value);
    gcode.HasS = true;
    return;
  }
  const Slot slot = SlotOf(letter, gcode);
  if (slot.value == nullptr || *slot.has) return;
  *slot.value = 0;
  ConvertValueText(text, *slot.value);
  *slot.has = true;
}

bool IsValueChar(char c) { return IsDigit(c) || c == '-' || c == '.'; }
bool IsSkippedInValue(char c) { return c == ' ' || c == ':'; }

// Collects the value text of the parameter letter at `letterPos`: blanks and colons are passed
// over, digits, minus and point are taken, anything else ends it. Returns the position of the
// character that ended the value, or line.size() at the end of the line.
size_t ScanValue(std::string_view line, size_t letterPos, TGCode& gcode) {
  const char letter = line[letterPos];
  size_t pos = letterPos + 1;
  // Common case: the value is one unbroken run right after the letter, read in place.
  const size_t runStart = pos;
  while (pos < line.size() && IsValueChar(line[pos])) ++pos;
  if (pos == line.size() || !IsSkippedInValue(line[pos])) {
    StoreValue(letter, line.substr(runStart, pos - runStart), gcode);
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
  StoreValue(letter, text, gcode);
  return pos;
}

}  // namespace

std::string ParseGCodeLine(const std::string& line, TGCode& gcode) {
  gcode.Code.clear();
  gcode.HasX = gcode.HasY = gcode.HasZ = gcode.HasE = false;
  gcode.HasF = gcode.HasT = gcode.HasB = gcode.HasS = false;

  const std::string_view text(line);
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
      pos = ScanValue(text, pos, gcode);
    } else {
      ++pos;
    }
  }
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
