// Temperature tower rewriter (module temp_column).
#include "tools/temp_column.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <vector>

#include "gcode/gcode.h"
#include "gcode/gcode_view.h"

namespace {

// The notch: the move goes this much further in X (and in Y when it has Y).
constexpr double kNotchOffsetMm = 0.5;
// Written lines are collected here before they go to the output stream buffer.
constexpr size_t kWriteBufferBytes = size_t{1} << 20;
constexpr std::string_view kLineEnd = "\r\n";

void RequireValidRange(int32_t max, int32_t min, int32_t step) {
  if (step < 1) throw std::invalid_argument("temperature step below 1");
  if (max < min) throw std::invalid_argument("temperature bounds out of order");
}

// Reads lines from a stream buffer in big blocks; a line is a view into the block, or into `carry_`
// when it spans blocks. A line ends at LF, and a CR right before the LF belongs to the ending.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in), block_(kTempColumnBlockBytes) {}

  // The next line without its ending, or false at the end of the input or on a read failure.
  bool Next(std::string_view& line) {
    carry_.clear();
    while (true) {
      const char* begin = block_.data() + begin_;
      const size_t available = end_ - begin_;
      const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', available));
      if (lineFeed != nullptr) {
        const size_t length = static_cast<size_t>(lineFeed - begin);
        begin_ += length + 1;
        if (carry_.empty()) {
          line = std::string_view(begin, length);
        } else {
          carry_.append(begin, length);
          line = carry_;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
      }
      carry_.append(begin, available);
      if (!Refill()) {
        // The last line may lack its line feed; it is a line all the same.
        line = carry_;
        return !carry_.empty();
      }
    }
  }

 private:
  bool Refill() {
    begin_ = end_ = 0;
    if (atEnd_) return false;
    std::streamsize got = 0;
    try {
      got = in_.rdbuf()->sgetn(block_.data(), static_cast<std::streamsize>(block_.size()));
    } catch (...) {
      atEnd_ = true;
      in_.setstate(std::ios_base::badbit);
      return false;
    }
    if (got <= 0) {
      atEnd_ = true;
      in_.setstate(std::ios_base::eofbit);
      return false;
    }
    end_ = static_cast<size_t>(got);
    return true;
  }

  std::istream& in_;
  std::vector<char> block_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  std::string carry_;
};

// Collects output in a big buffer and hands it to the stream buffer in large writes.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) { buffer_.reserve(kWriteBufferBytes); }

  bool Failed() const { return failed_; }

  // Writes the text followed by CR LF.
  void Line(std::string_view text) {
    if (buffer_.size() + text.size() + kLineEnd.size() > kWriteBufferBytes) Flush();
    if (text.size() + kLineEnd.size() > kWriteBufferBytes) {
      Put(text);
      Put(kLineEnd);
      return;
    }
    buffer_.append(text);
    buffer_.append(kLineEnd);
  }

  // Hands everything collected to the stream buffer and asks it to write through.
  void Finish() {
    Flush();
    if (!failed_ && out_.rdbuf()->pubsync() == -1) Fail();
  }

 private:
  void Flush() {
    Put(buffer_);
    buffer_.clear();
  }

  void Put(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    std::streamsize put = 0;
    try {
      put = out_.rdbuf()->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } catch (...) {
      put = -1;
    }
    if (put != static_cast<std::streamsize>(bytes.size())) Fail();
  }

  void Fail() {
    failed_ = true;
    out_.setstate(std::ios_base::badbit);
  }

  std::ostream& out_;
  std::string buffer_;
  bool failed_ = false;
};

// A command with one whole-number parameter, e.g. "M104 S225".
std::string_view CommandWithS(std::string& text, std::string_view command, int32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.assign(command);
  text.append(" S");
  text.append(digits, end);
  return text;
}

// The state of one rewriting run and its handling of one line.
class TowerRewriter {
 public:
  TowerRewriter(int32_t max, int32_t min, int32_t step, bool notch)
      : max_(max), min_(min), step_(step), notch_(notch), levelCount_(TempColumnLevelCount(max, min, step)) {}

  void Line(std::string_view line, LineWriter& out) {
    // Only Z and S decide what happens to a line; the other values are read for a notch alone.
    ParseGCodeView(line, g_, kGCodeValueZ | kGCodeValueS);
    const std::string_view code = g_.Code;
    if (code == "M104" && g_.HasS && g_.S != 0) {
      out.Line(CommandWithS(scratch_, "M104", CurrentTemperature()));
    } else if (code == "M109") {
      out.Line(CommandWithS(scratch_, "M109", CurrentTemperature()));
    } else if (code == "G1") {
      MoveLine(line, out);
    } else {
      out.Line(line);
    }
  }

 private:
  // Heater lines follow the level being printed; once the tower is finished, its last level.
  int32_t CurrentTemperature() const {
    return TempColumnLevelTemperature(max_, min_, step_, std::min(levelIndex_, levelCount_));
  }

  void MoveLine(std::string_view line, LineWriter& out) {
    if (levelIndex_ > levelCount_) {
      // The tower is finished: only travel moves in X and/or Y survive.
      if (g_.HasZ || g_.HasE || (!g_.HasX && !g_.HasY)) return;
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
    if (notchPending_ && g_.HasX) {
      notchPending_ = false;
      ParseGCodeView(line, g_);
      out.Line(NotchLine());
      return;
    }
    out.Line(line);
  }

  std::string_view NotchLine() {
    scratch_.assign("G1");
    if (g_.HasZ) scratch_.append(" Z").append(FormatGCodeNumber(g_.Z));
    scratch_.append(" X").append(FormatGCodeNumber(g_.X + kNotchOffsetMm));
    if (g_.HasY) scratch_.append(" Y").append(FormatGCodeNumber(g_.Y + kNotchOffsetMm));
    if (g_.HasE) scratch_.append(" E").append(FormatGCodeNumber(g_.E));
    if (g_.HasF) scratch_.append(" F").append(FormatGCodeNumber(g_.F));
    return scratch_;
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

void TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step, bool notch) {
  RequireValidRange(max, min, step);
  TowerRewriter rewriter(max, min, step, notch);
  LineReader reader(in);
  LineWriter writer(out);
  std::string_view line;
  while (!writer.Failed() && reader.Next(line)) {
    if (!line.empty()) rewriter.Line(line, writer);
  }
  writer.Finish();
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
  TempColumnRewrite(input, output, max, min, step, notch);
  if (input.bad()) throw std::runtime_error("Ошибка чтения файла " + inputPath);
  output.close();
  if (output.fail()) throw std::runtime_error("Ошибка записи файла " + outputPath);
}
