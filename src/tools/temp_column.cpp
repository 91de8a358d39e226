// Temperature tower rewriter (module temp_column).
#include "tools/temp_column.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "gcode/gcode.h"
#include "gcode/gcode_view.h"
#include "tools/line_stream.h"
#include "tools/tower_file.h"
#include "tools/tower_lines.h"

namespace {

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

// The state of one rewriting run and its handling of one line.
class TowerRewriter {
 public:
  TowerRewriter(int32_t max, int32_t min, int32_t step, bool notch, double levelHeightMm)
      : max_(max),
        min_(min),
        step_(step),
        notch_(notch),
        levels_(TempColumnLevelCount(max, min, step), levelHeightMm) {}

  int64_t BoundariesCrossed() const { return levels_.BoundariesCrossed(); }

  void Line(std::string_view line, LineWriter& out) {
    if (levels_.Finished()) {
      FinishedTowerLine(line, out, [&](std::string_view parsed) { ParsedLine(parsed, out); });
    } else if (HoldsBefore(line, notchPending_ ? kByteZ | kByteM | kByteX : kByteZ | kByteM)) {
      ParsedLine(line, out);
    } else {
      out.Line(line);
    }
  }

 private:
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
    return TempColumnLevelTemperature(max_, min_, step_, std::min(levels_.Level(), levels_.Count()));
  }

  // G0 and G1 moves both reach level boundaries (slicers write layer changes as either); the
  // finished tower's dropping and the notch apply to G1 extrusion moves only.
  void MoveLine(bool g1, std::string_view line, LineWriter& out) {
    if (levels_.Finished()) {
      if (KeptAfterTower(g1, g_)) out.Line(line);
      return;
    }
    if (g_.HasZ && levels_.Reaches(g_.Z) && !levels_.Finished()) {
      if (notch_) notchPending_ = true;
      out.Line(
          CommandWithS(scratch_, "M104", TempColumnLevelTemperature(max_, min_, step_, levels_.Level())));
    }
    if (g1 && notchPending_ && g_.HasX) {
      ParseGCodeView(line, g_);
      if (NotchMove(g_, scratch_)) {
        notchPending_ = false;
        out.Line(scratch_);
        return;
      }
    }
    out.Line(line);
  }

  const int32_t max_;
  const int32_t min_;
  const int32_t step_;
  const bool notch_;
  TowerLevels levels_;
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
  return InsertBeforeExtension(
      path, "_(" + std::to_string(max) + "-" + std::to_string(min) + "-" + std::to_string(step) + ")");
}

int64_t TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step,
                          bool notch, LineBuffers& buffers, double levelHeightMm) {
  RequireValidRange(max, min, step);
  TowerRewriter rewriter(max, min, step, notch, levelHeightMm);
  LineReader reader(in, buffers);
  LineWriter writer(out, buffers);
  ForEachLine(
      reader, writer, [&](std::string_view line) { rewriter.Line(line, writer); }, [] {});
  writer.Finish();
  return rewriter.BoundariesCrossed();
}

int64_t TempColumnRewrite(std::istream& in, std::ostream& out, int32_t max, int32_t min, int32_t step,
                          bool notch, double levelHeightMm) {
  LineBuffers buffers;
  return TempColumnRewrite(in, out, max, min, step, notch, buffers, levelHeightMm);
}

void TempColumnRewriteFile(const std::string& inputPath, const std::string& outputPath, int32_t max,
                           int32_t min, int32_t step, bool notch, double levelHeightMm) {
  RequireValidRange(max, min, step);
  RewriteTowerFile(
      inputPath, outputPath,
      [&](std::istream& in, std::ostream& out) {
        return TempColumnRewrite(in, out, max, min, step, notch, levelHeightMm);
      },
      TowerNoLevelsMessage(levelHeightMm));
}
