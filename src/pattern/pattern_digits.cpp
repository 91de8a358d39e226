// Seven-segment numbers; see pattern_digits.h.
#include "pattern/pattern_digits.h"

#include <array>
#include <cstdint>
#include <span>

namespace {

// Corners of a glyph in segments: 0 bottom-left, 1 bottom-right, 2 middle-left, 3 middle-right,
// 4 top-left, 5 top-right.
constexpr std::array<TBedPoint, 6> kCorners = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}};

// Each digit as at most two runs of corners, drawn without lifting; -1 ends a run early.
struct Glyph {
  std::array<int8_t, 9> first;
  std::array<int8_t, 3> second;
};
constexpr int8_t kEnd = -1;
constexpr std::array<Glyph, 10> kDigits = {{
    {{4, 5, 3, 1, 0, 2, 4, kEnd, kEnd}, {kEnd, kEnd, kEnd}},              // 0
    {{5, 3, 1, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd}, {kEnd, kEnd, kEnd}},  // 1
    {{4, 5, 3, 2, 0, 1, kEnd, kEnd, kEnd}, {kEnd, kEnd, kEnd}},           // 2
    {{4, 5, 3, 1, 0, kEnd, kEnd, kEnd, kEnd}, {2, 3, kEnd}},              // 3
    {{4, 2, 3, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd}, {5, 3, 1}},           // 4
    {{5, 4, 2, 3, 1, 0, kEnd, kEnd, kEnd}, {kEnd, kEnd, kEnd}},           // 5
    {{5, 4, 2, 0, 1, 3, 2, kEnd, kEnd}, {kEnd, kEnd, kEnd}},              // 6
    {{4, 5, 3, 1, kEnd, kEnd, kEnd, kEnd, kEnd}, {kEnd, kEnd, kEnd}},     // 7
    {{2, 4, 5, 3, 1, 0, 2, 3, kEnd}, {kEnd, kEnd, kEnd}},                 // 8
    {{3, 2, 4, 5, 3, 1, 0, kEnd, kEnd}, {kEnd, kEnd, kEnd}},              // 9
}};

// Advance of a glyph and of the point, in segments: each is followed by a gap of half a segment.
constexpr double kGap = 0.5;
constexpr double kGlyphAdvance = 1 + kGap;
constexpr double kPointLength = 0.5;
constexpr double kPointAdvance = kPointLength + kGap;

double Advance(char c) {
  return c == '.' ? kPointAdvance : kGlyphAdvance;
}

}  // namespace

double NumberLengthMm(std::string_view text, double segmentMm) {
  if (text.empty()) return 0;
  double length = 0;
  for (const char c : text) length += Advance(c);
  // The last glyph ends without the gap after it.
  return (length - kGap) * segmentMm;
}

std::vector<DigitStroke> NumberStrokes(std::string_view text, double x, double y, double segmentMm,
                                       bool upward) {
  std::vector<DigitStroke> strokes;
  // (u, v) in segments along and across the text's line.
  const auto place = [&](double u, double v) -> TBedPoint {
    if (upward) return {x + (2 - v) * segmentMm, y + u * segmentMm};
    return {x + u * segmentMm, y + v * segmentMm};
  };
  double u = 0;
  for (const char c : text) {
    if (c == '.') {
      strokes.push_back({place(u, 0), place(u + kPointLength, 0)});
    } else if (c == '-') {
      strokes.push_back({place(u, 1), place(u + 1, 1)});
    } else if (c >= '0' && c <= '9') {
      const Glyph& glyph = kDigits[static_cast<size_t>(c - '0')];
      const auto addRun = [&](std::span<const int8_t> run) {
        DigitStroke stroke;
        for (const int8_t corner : run) {
          if (corner == kEnd) break;
          stroke.push_back(
              place(u + kCorners[static_cast<size_t>(corner)].x, kCorners[static_cast<size_t>(corner)].y));
        }
        if (!stroke.empty()) strokes.push_back(std::move(stroke));
      };
      addRun(glyph.first);
      addRun(glyph.second);
    }
    u += Advance(c);
  }
  return strokes;
}
