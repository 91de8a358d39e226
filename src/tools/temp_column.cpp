// Temperature tower rewriter (module temp_column).
#include "tools/temp_column.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gcode/gcode.h"
#include "gcode/gcode_view.h"
#include "tools/line_stream.h"

namespace {

// The notch: the move goes this much further in X (and in Y when it has Y).
constexpr double kNotchOffsetMm = 0.5;

void RequireValidRange(int32_t max, int32_t min, int32_t step) {
  if (step < 1) throw std::invalid_argument("temperature step below 1");
  if (max < min) throw std::invalid_argument("temperature bounds out of order");
}

// A command with one whole-number parameter, e.g. "M104 S225".
std::string_view CommandWithS(std::string& text, std::string_view command, int32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.assign(command);
  text.append(" S");
  text.append(digits, end);
  return text;
}

// Bytes that can make a line matter, as bits of a table over all byte values. A line whose text
// before its comment holds none of the bytes that matter in the current state is copied unread:
// most lines of a sliced file are moves in X and Y that no rule touches.
enum LineByte : uint8_t {
  kByteZ = 1 << 0,        // a Z parameter: a level boundary may be reached
  kByteM = 1 << 1,        // an M code: a heater line
  kByteX = 1 << 2,        // an X parameter: the move a pending notch takes
  kByteG = 1 << 3,        // a G code: after the last level, moves are dropped
  kByteY = 1 << 4,        // Y and E decide, with X and Z, which moves survive the last level
  kByteE = 1 << 5,
  kByteComment = 1 << 6,  // the rest of the line is a comment
};

constexpr std::array<uint8_t, 256> kLineBytes = [] {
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
bool HoldsBefore(std::string_view line, uint8_t wanted) {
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
uint8_t LettersBefore(std::string_view line) {
  uint8_t seen = 0;
  for (const char c : line) {
    const uint8_t kind = kLineBytes[static_cast<unsigned char>(c)];
    if ((kind & kByteComment) != 0) break;
    seen |= kind;
  }
  return seen;
}

// "G1" at the start and not followed by a digit: without an M code later, the line's code is G1.
bool StartsWithG1(std::string_view line) {
  return line.size() >= 2 && line[0] == 'G' && line[1] == '1' && (line.size() == 2 || line[2] < '0' || line[2] > '9');
}

bool IsMove(std::string_view code) { return code == "G1" || code == "G0"; }

// A notch value that FormatGCodeNumber writes in plain decimals; an exponent would read back as
// another parameter letter.
bool PlainNumber(std::string_view text) {
  return text.find_first_not_of("-.0123456789") == std::string_view::npos;
}

// The state of one rewriting run and its handling of one line.
class TowerRewriter {
 public:
  TowerRewriter(int32_t max, int32_t min, int32_t step, bool notch)
      : max_(max), min_(min), step_(step), notch_(notch), levelCount_(TempColumnLevelCount(max, min, step)) {}

  int64_t BoundariesCrossed() const { return levelIndex_ - 1; }

  void Line(std::string_view line, LineWriter& out) {
    if (levelIndex_ > levelCount_) {
      FinishedLine(line, out);
    } else if (HoldsBefore(line, notchPending_ ? kByteZ | kByteM | kByteX : kByteZ | kByteM)) {
      ParsedLine(line, out);
    } else {
      out.Line(line);
    }
  }

 private:
  // After the last level: a line with neither code letter is copied, a plain G1 move is judged by
  // the letters it holds, anything else is parsed.
  void FinishedLine(std::string_view line, LineWriter& out) {
    const uint8_t letters = LettersBefore(line);
    if ((letters & (kByteG | kByteM)) == 0) {
      out.Line(line);
    } else if ((letters & kByteM) == 0 && StartsWithG1(line)) {
      if ((letters & (kByteZ | kByteE)) != 0 || (letters & (kByteX | kByteY)) == 0) return;
      out.Line(line);
    } else {
      ParsedLine(line, out);
    }
  }

  void ParsedLine(std::string_view line, LineWriter& out) {
    // Only Z and S decide what happens to a line; the other values are read for a notch alone.
    ParseGCodeView(line, g_, kGCodeValueZ | kGCodeValueS);
    const std::string_view code = g_.Code;
    if (code == "M104" && g_.HasS && g_.S != 0) {
      out.Line(CommandWithS(scratch_, "M104", CurrentTemperature()));
    } else if (code == "M109") {
      out.Line(CommandWithS(scratch_, "M109", CurrentTemperature()));
    } else if (IsMove(code)) {
      MoveLine(code == "G1", line, out);
    } else {
      out.Line(line);
    }
  }

  // Heater lines follow the level being printed; once the tower is finished, its last level.
  int32_t CurrentTemperature() const {
    return TempColumnLevelTemperature(max_, min_, step_, std::min(levelIndex_, levelCount_));
  }

  // G0 and G1 moves both reach level boundaries (slicers write layer changes as either); the
  // finished tower's dropping and the notch apply to G1 extrusion moves only.
  void MoveLine(bool g1, std::string_view line, LineWriter& out) {
    if (levelIndex_ > levelCount_) {
      // The tower is finished: only travel moves in X and/or Y survive.
      if (g1 && (g_.HasZ || g_.HasE || (!g_.HasX && !g_.HasY))) return;
      out.Line(line);
      return;
    }
    if (g_.HasZ) {
      const double boundaryMm = static_cast<double>(levelIndex_) * kTempColumnLevelHeightMm;
      if (boundaryMm <= g_.Z && boundaryMm > lastChangeZ_) {
        lastChangeZ_ = g_.Z;
        ++levelIndex_;
        if (levelIndex_ <= levelCount_) {
          if (notch_) notchPending_ = true;
          out.Line(CommandWithS(scratch_, "M104", TempColumnLevelTemperature(max_, min_, step_, levelIndex_)));
        }
      }
    }
    if (g1 && notchPending_ && g_.HasX) {
      ParseGCodeView(line, g_);
      if (NotchLine()) {
        notchPending_ = false;
        out.Line(scratch_);
        return;
      }
    }
    out.Line(line);
  }

  // The move of the parsed line ending 0.5 mm further out, in scratch_; false when a value does not
  // print in plain decimals (the move then stays as it is).
  bool NotchLine() {
    scratch_.assign("G1");
    return Append(" Z", g_.HasZ, g_.Z) && Append(" X", true, g_.X + kNotchOffsetMm) &&
           Append(" Y", g_.HasY, g_.Y + kNotchOffsetMm) && Append(" E", g_.HasE, g_.E) &&
           Append(" F", g_.HasF, g_.F);
  }

  bool Append(std::string_view letter, bool present, double value) {
    if (!present) return true;
    const std::string number = FormatGCodeNumber(value);
    scratch_.append(letter).append(number);
    return PlainNumber(number);
  }

  const int32_t max_;
  const int32_t min_;
  const int32_t step_;
  const bool notch_;
  const int64_t levelCount_;
  int64_t levelIndex_ = 1;
  double lastChangeZ_ = 0;
  bool notchPending_ = false;
  TGCode g_;
  std::string scratch_;
};

}  // namespace

int64_t TempColumnLevelCount(int32_t max, int32_t min, int32_t step) {
  if (step < 1) throw std::invalid_argument("temperature step below 1");
  const double ratio = (static_cast<double>(max) - static_cast<double>(min)) / step;
  return static_cast<int64_t>(ratio + 0.5) + 1;
}

bool TempColumnLevelsAllowed(int32_t max, int32_t min, int32_t step) {
  if (step < 1) return false;
  return (static_cast<double>(max) - static_cast<double>(min)) / step <= kTempColumnMaxLevelRatio;
}

int32_t TempColumnLevelTemperature(int32_t max, int32_t min, int32_t step, int64_t level) {
  // Whole levels below the bound cannot overflow: the product stops mattering once it passes max - min.
  const int64_t span = static_cast<int64_t>(max) - min;
  const int64_t levelsDown = std::max<int64_t>(level - 1, 0);
  if (levelsDown > span / std::max<int32_t>(step, 1)) return min;
  return static_cast<int32_t>(max - levelsDown * step);
}

std::string TempColumnOutputName(const std::string& path, int32_t max, int32_t min, int32_t step) {
  const size_t lastSeparator = path.find_last_of("/\\");
  const size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  const size_t dot = path.find_last_of('.');
  const size_t insertAt = dot != std::string::npos && dot >= nameStart ? dot : path.size();
  const std::string suffix =
      "_(" + std::to_string(max) + "-" + std::to_string(min) + "-" + std::to_string(step) + ")";
  std::string output = path;
  output.insert(insertAt, suffix);
  return output;
}

int64_t TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step, bool notch,
                          LineBuffers& buffers) {
  RequireValidRange(max, min, step);
  TowerRewriter rewriter(max, min, step, notch);
  LineReader reader(in, buffers);
  LineWriter writer(out, buffers);
  std::string_view text;
  LinePart part = LinePart::kWhole;
  while (!writer.Failed() && reader.Next(text, part)) {
    if (part == LinePart::kWhole) {
      if (!text.empty()) rewriter.Line(text, writer);
    } else {
      // A line over the bound passes through unread.
      writer.Bytes(text);
      if (part == LinePart::kTail) writer.EndLine();
    }
  }
  writer.Finish();
  return rewriter.BoundariesCrossed();
}

int64_t TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step, bool notch) {
  LineBuffers buffers;
  return TempColumnRewrite(in, out, max, min, step, notch, buffers);
}

void TempColumnRewriteFile(const std::string& inputPath, const std::string& outputPath, int32_t max, int32_t min,
                           int32_t step, bool notch) {
  RequireValidRange(max, min, step);
  std::error_code ignored;
  std::ifstream input;
  if (!std::filesystem::is_directory(inputPath, ignored)) input.open(inputPath, std::ios::binary);
  if (!input.is_open()) throw TempColumnOpenError("Ошибка открытия файла " + inputPath);
  std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
  if (!output.is_open()) throw std::runtime_error("Ошибка создания файла " + outputPath);
  const int64_t boundaries = TempColumnRewrite(input, output, max, min, step, notch);
  if (input.bad()) throw std::runtime_error("Ошибка чтения файла " + inputPath);
  output.close();
  if (output.fail()) throw std::runtime_error("Ошибка записи файла " + outputPath);
  if (boundaries == 0) {
    std::filesystem::remove(outputPath, ignored);
    throw TempColumnNoLevelsError(kTempColumnNoLevels);
  }
}
