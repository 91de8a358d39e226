// Line rules shared by the tower rewriters (temperature and the other settings): which letters a line
// holds before its comment, the level a move reaches, the notch, what survives once the tower is
// finished, the run over all lines and the output name. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gcode/gcode.h"
#include "tools/line_stream.h"

// Bytes that can make a line matter, as bits of a table over all byte values. A line whose text
// before its comment holds none of the bytes that matter in the current state is copied unread:
// most lines of a sliced file are moves in X and Y that no rule touches.
enum LineByte : uint8_t {
  kByteZ = 1 << 0,  // a Z parameter: a level boundary may be reached
  kByteM = 1 << 1,  // an M code
  kByteX = 1 << 2,  // an X parameter: the move a pending notch takes
  kByteG = 1 << 3,  // a G code: after the last level, moves are dropped
  kByteY = 1 << 4,  // Y and E decide, with X and Z, which moves survive the last level
  kByteE = 1 << 5,
  kByteComment = 1 << 6,  // the rest of the line is a comment
};

inline constexpr std::array<uint8_t, 256> kLineBytes = [] {
  std::array<uint8_t, 256> table{};
  table['Z'] = kByteZ;
  table['M'] = kByteM;
  table['X'] = kByteX;
  table['G'] = kByteG;
  table['Y'] = kByteY;
  table['E'] = kByteE;
  table[';'] = kByteComment;
  return table;
}();

// True when the line, before its comment, holds a byte of `wanted` (Z, M and X only). The line
// is read in 16-byte chunks (LineReader pads every line for that); the first chunk byte that is a
// candidate or ";" decides.
inline bool HoldsBefore(std::string_view line, uint8_t wanted) {
#if defined(__SSE2__)
  const __m128i comment = _mm_set1_epi8(';');
  const __m128i z = _mm_set1_epi8('Z');
  const __m128i m = _mm_set1_epi8('M');
  const __m128i x = _mm_set1_epi8((wanted & kByteX) != 0 ? 'X' : ';');
  for (size_t at = 0; at < line.size(); at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, comment), _mm_cmpeq_epi8(chunk, x)),
                                      _mm_or_si128(_mm_cmpeq_epi8(chunk, z), _mm_cmpeq_epi8(chunk, m)));
    auto found = static_cast<unsigned>(_mm_movemask_epi8(hits));
    const size_t left = line.size() - at;
    if (left < 16) found &= (1u << left) - 1;
    if (found != 0) return line[at + static_cast<size_t>(__builtin_ctz(found))] != ';';
  }
  return false;
#else
  const uint8_t stop = wanted | kByteComment;
  for (const char c : line) {
    const uint8_t kind = kLineBytes[static_cast<unsigned char>(c)];
    if ((kind & stop) != 0) return (kind & wanted) != 0;
  }
  return false;
#endif
}

// The bytes of kLineBytes the line holds before its comment. Every capital letter there is read
// as a parameter letter or a code, so this tells which parameters a move carries.
inline uint8_t LettersBefore(std::string_view line) {
  uint8_t seen = 0;
  for (const char c : line) {
    const uint8_t kind = kLineBytes[static_cast<unsigned char>(c)];
    if ((kind & kByteComment) != 0) break;
    seen |= kind;
  }
  return seen;
}

// "G1" at the start and not followed by a digit: without an M code later, the line's code is G1.
inline bool StartsWithG1(std::string_view line) {
  return line.size() >= 2 && line[0] == 'G' && line[1] == '1' &&
         (line.size() == 2 || line[2] < '0' || line[2] > '9');
}

inline bool IsMove(std::string_view code) {
  return code == "G1" || code == "G0";
}

// Once the tower is finished only X/Y travel survives of the G1 moves; G0 moves stay.
inline bool KeptAfterTower(bool g1, const TGCode& g) {
  return !g1 || (!g.HasZ && !g.HasE && (g.HasX || g.HasY));
}

// After the last level: a line with neither code letter is copied, a plain G1 move is judged by
// the letters it holds, anything else goes to `parsed`.
template <class Parsed>
void FinishedTowerLine(std::string_view line, LineWriter& out, Parsed&& parsed) {
  const uint8_t letters = LettersBefore(line);
  if ((letters & (kByteG | kByteM)) == 0) {
    out.Line(line);
  } else if ((letters & kByteM) == 0 && StartsWithG1(line)) {
    if ((letters & (kByteZ | kByteE)) != 0 || (letters & (kByteX | kByteY)) == 0) return;
    out.Line(line);
  } else {
    parsed(line);
  }
}

// The levels of a tower, counted from 1, and the rule for reaching the next one: the first G0/G1
// line whose Z reaches its bottom (one change per line, and only a Z above the last change's Z).
class TowerLevels {
 public:
  TowerLevels(int64_t count, double heightMm) : count_(count), heightMm_(heightMm) {}

  int64_t Count() const { return count_; }
  // The level being printed; Count() + 1 once the tower is finished.
  int64_t Level() const { return level_; }
  bool Finished() const { return level_ > count_; }
  int64_t BoundariesCrossed() const { return level_ - 1; }

  // True when a move to `z` reaches the next level; the level then advances.
  bool Reaches(double z) {
    const double boundaryMm = static_cast<double>(level_) * heightMm_;
    if (boundaryMm <= z && boundaryMm > lastChangeZ_) {
      lastChangeZ_ = z;
      ++level_;
      return true;
    }
    return false;
  }

 private:
  const int64_t count_;
  const double heightMm_;
  int64_t level_ = 1;
  double lastChangeZ_ = 0;
};

// The notch of a fully parsed G1 move: the same move ending 0.5 mm further in X (and Y when it has
// Y), written into `text`. False when a value does not print in plain decimals (an exponent would
// read back as another parameter letter); the move then stays as it is.
bool NotchMove(const TGCode& move, std::string& text);

// `path` with `suffix` inserted before the extension of the file name, or appended when the name
// has none. A "." in a folder name ("/" or "\" separated) is never taken for the extension.
std::string InsertBeforeExtension(const std::string& path, const std::string& suffix);

// Hands every non-empty line of the reader to `line(text)`; a line over the bound passes to the
// writer unread, after `beforeLong()`. Stops when the writer fails.
template <class Line, class BeforeLong>
void ForEachLine(LineReader& reader, LineWriter& writer, Line&& line, BeforeLong&& beforeLong) {
  std::string_view text;
  LinePart part = LinePart::kWhole;
  bool inLong = false;
  while (!writer.Failed() && reader.Next(text, part)) {
    if (part == LinePart::kWhole) {
      if (!text.empty()) line(text);
    } else {
      if (!inLong) beforeLong();
      inLong = part == LinePart::kHead;
      writer.Bytes(text);
      if (part == LinePart::kTail) writer.EndLine();
    }
  }
}
