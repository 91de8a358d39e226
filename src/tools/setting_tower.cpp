// Setting towers (module setting_tower); see setting_tower.h.
#include "tools/setting_tower.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "gcode/gcode.h"
#include "gcode/gcode_view.h"
#include "tools/line_stream.h"
#include "tools/tower_lines.h"

namespace {

constexpr std::array<TowerSettingInfo, 8> kSettings = {{
    {TowerSetting::kFan, "fan", "Обдув", "%", "M106 S", 0, 100, 0},
    {TowerSetting::kFlow, "flow", "Поток", "%", "M221 S", 50, 150, 0},
    {TowerSetting::kSpeed, "speed", "Скорость", "%", "M220 S", 10, 300, 0},
    {TowerSetting::kAcceleration, "acceleration", "Ускорение", "мм/с²", "M204 S", 100, 30000, 0},
    {TowerSetting::kPressureAdvance, "pressure-advance", "Linear advance", "K", "M900 K", 0, 2, 3},
    {TowerSetting::kInputShaping, "input-shaping", "Input shaping", "Гц", "M593 F", 10, 200, 0},
    {TowerSetting::kJunctionDeviation, "junction-deviation", "Junction deviation", "мм", "M205 J", 0.01, 0.3,
     3},
    {TowerSetting::kRetraction, "retraction", "Длина ретракта", "мм", "M207 S", 0, 10, 2},
}};

// Rewritten E values keep the precision slicers write them with.
constexpr int kEDecimals = 5;
// A retraction spread over more lines than this stays as the slicer wrote it: its lines are held
// until its end is known, and memory stays bounded.
constexpr size_t kMaxRetractionBytes = size_t{1} << 20;

double RoundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::floor(value * scale + 0.5) / scale;
}

std::string Number(double value, int decimals) {
  return FormatGCodeDecimals(value, decimals);
}

// The letter as a parameter of the line, before its comment.
bool HoldsLetter(std::string_view line, char letter) {
  const std::string_view text = line.substr(0, line.find(';'));
  return text.find(letter) != std::string_view::npos;
}

// The line with the value of its E parameter replaced by `value` (the parser's value: digits, minus
// and point, with blanks and colons inside passed over), in `text`.
std::string_view WithE(std::string_view line, std::string_view value, std::string& text) {
  const size_t letter = line.substr(0, line.find(';')).find('E');
  size_t end = letter + 1;
  for (size_t pos = end; pos < line.size(); ++pos) {
    const char c = line[pos];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      end = pos + 1;
    } else if (c != ' ' && c != ':') {
      break;
    }
  }
  text.assign(line.substr(0, letter + 1)).append(value).append(line.substr(end));
  return text;
}

// The value at `from` when it is one unbroken run of an optional minus, at most 15 digits and a point,
// ended by the line's end, a comment or a letter: converted as the parser converts it (the digits
// as a whole number divided by a power of ten, both exact). False for any other value text.
bool ShortDecimal(std::string_view line, size_t from, double& value) {
  constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int kMaxDigits = 15;
  size_t at = from;
  const bool negative = at < line.size() && line[at] == '-';
  if (negative) ++at;
  int64_t mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point, -1 before it
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c >= '0' && c <= '9') {
      if (++digits > kMaxDigits) return false;
      mantissa = mantissa * 10 + (c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  // What may follow: the end, blanks before a letter or comment (blanks or colons before more
  // value characters would join them to this value).
  while (at < line.size() && (line[at] == ' ' || line[at] == ':')) ++at;
  if (at < line.size() && !(line[at] == ';' || (line[at] >= 'A' && line[at] <= 'Z'))) return false;
  const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[std::max(fraction, 0)];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The slicer's own command for the setting: once the tower has begun, it would override the level.
bool OwnCommand(TowerSetting setting, std::string_view code, std::string_view line) {
  switch (setting) {
    case TowerSetting::kFan:
      return code == "M106" || code == "M107";
    case TowerSetting::kFlow:
      return code == "M221";
    case TowerSetting::kSpeed:
      return code == "M220";
    case TowerSetting::kAcceleration:
      return code == "M204";
    case TowerSetting::kPressureAdvance:
      return code == "M900";
    case TowerSetting::kInputShaping:
      return code == "M593";
    case TowerSetting::kJunctionDeviation:
      return code == "M205" && HoldsLetter(line, 'J');
    case TowerSetting::kRetraction:
      return code == "M207";
  }
  return false;
}

// The state of one rewriting run and its handling of one line.
class SettingTowerRewriter {
 public:
  explicit SettingTowerRewriter(const SettingTower& tower)
      : tower_(tower),
        retraction_(tower.setting == TowerSetting::kRetraction),
        levels_(SettingTowerLevelCount(tower), tower.levelHeightMm) {}

  int64_t BoundariesCrossed() const { return levels_.BoundariesCrossed(); }

  void Table(LineWriter& out) {
    out.Line("; " + SettingTowerTitle(tower_));
    for (int64_t level = 1; level <= levels_.Count(); ++level)
      out.Line("; " + SettingTowerLevelLine(tower_, level));
  }

  void Line(std::string_view line, LineWriter& out) {
    const uint8_t wanted = notchPending_ ? kByteZ | kByteM | kByteX : kByteZ | kByteM;
    if (levels_.Finished()) {
      FinishedTowerLine(line, out, [&](std::string_view parsed) { ParsedLine(parsed, out); });
    } else if (!retraction_) {
      if (HoldsBefore(line, wanted)) {
        ParsedLine(line, out);
      } else {
        out.Line(line);
      }
    } else if (HoldsBefore(line, wanted) || !PrintingMove(line, out)) {
      if ((LettersBefore(line) & (kByteG | kByteM)) != 0) {
        ParsedLine(line, out);
      } else {
        Emit(line, out);
      }
    }
  }

  // Before a line passed through unread, and at the end: a retraction held back is written.
  void EndRetraction(LineWriter& out) {
    unscaled_ = false;
    if (!collecting_) return;
    collecting_ = false;
    double length = 0;
    for (size_t i = 0; i < pendingCount_; ++i) length -= pending_[i].amount;
    const double target = SettingTowerLevelValue(tower_, std::min(levels_.Level(), levels_.Count()));
    const bool same = RoundTo(length, kEDecimals) == target;
    const double scale = target / length;
    double scaled = 0;   // the scaled amounts so far
    double written = 0;  // with relative extrusion: the amounts written so far, rounded
    for (size_t i = 0; i < pendingCount_; ++i) {
      const Pending& line = pending_[i];
      if (line.amount == 0 || (same && (relativeE_ || offset_ == 0))) {
        out.Line(line.text);
        continue;
      }
      scaled += same ? line.amount : line.amount * scale;
      if (relativeE_) {
        const double total = RoundTo(scaled, kEDecimals);
        out.Line(WithE(line.text, Number(total - written, kEDecimals), scratch_));
        written = total;
      } else {
        out.Line(WithE(line.text, Number(startE_ + scaled, kEDecimals), scratch_));
      }
    }
    pendingCount_ = 0;
    pendingBytes_ = 0;
    if (!same) offset_ += length - target;
    open_ = true;
  }

 private:
  struct Pending {
    std::string text;
    double amount;  // filament taken back (negative), 0 for a line that only stands between
  };

  // Most lines of a sliced file are moves in X/Y that extrude: with retraction as the setting, such a
  // move (G0/G1 without Z and M) is read for its E alone and copied here when it neither retracts,
  // nor gives filament back, nor follows a scaled retraction. False when the line needs the full
  // reading; nothing has changed then.
  bool PrintingMove(std::string_view line, LineWriter& out) {
    if (!started_ || collecting_ || unscaled_ || line.size() < 3 || line[0] != 'G' ||
        (line[1] != '0' && line[1] != '1') || (line[2] >= '0' && line[2] <= '9')) {
      return false;
    }
    // Searched with find (memchr), a line's bytes are not stepped through one by one. E may follow
    // the code at once ("G1E2.5", written without blanks).
    const size_t letter = line.find('E', 2);
    if (letter == std::string_view::npos || line.substr(2, letter - 2).find(';') != std::string_view::npos) {
      out.Line(line);  // no E, or only in the comment: travel or a feed rate
      return true;
    }
    double e = 0;
    if (!ShortDecimal(line, letter + 1, e)) return false;
    const double amount = relativeE_ ? e : e - lastE_;
    if (amount < 0 || (amount > 0 && open_) || (!relativeE_ && offset_ != 0)) return false;
    lastE_ = relativeE_ ? lastE_ + e : e;
    out.Line(line);
    return true;
  }

  // A line copied, or held while a retraction is collected.
  void Emit(std::string_view line, LineWriter& out, double amount = 0) {
    if (!collecting_) {
      out.Line(line);
      return;
    }
    if (pendingCount_ == pending_.size()) pending_.emplace_back();
    pending_[pendingCount_].text.assign(line);
    pending_[pendingCount_].amount = amount;
    ++pendingCount_;
    pendingBytes_ += line.size();
    if (pendingBytes_ > kMaxRetractionBytes) LeaveRetraction(out);
  }

  void ParsedLine(std::string_view line, LineWriter& out) {
    ParseGCodeView(line, g_, kGCodeValueZ | kGCodeValueE);
    const std::string_view code = g_.Code;
    if (IsMove(code)) {
      MoveLine(code == "G1", line, out);
    } else if (started_ && OwnCommand(tower_.setting, code, line)) {
      scratch_.assign("; ").append(line);
      Emit(scratch_, out);
    } else if (retraction_ && !levels_.Finished() && (code == "G2" || code == "G3")) {
      // An arc (a slicer's arc fitting) moves the filament as a G1 move does; it never changes level.
      if (g_.HasE && ExtrusionMove(line, out)) return;
      EndRetraction(out);
      Emit(line, out);
    } else if (retraction_ && !levels_.Finished()) {
      ExtrusionState(code, line, out);
    } else {
      Emit(line, out);
    }
  }

  void MoveLine(bool g1, std::string_view line, LineWriter& out) {
    if (levels_.Finished()) {
      if (KeptAfterTower(g1, g_)) out.Line(line);
      return;
    }
    if (g_.HasZ) {
      // A Z move ends a retraction, so every retraction keeps the level it began in.
      EndRetraction(out);
      if (!started_) {
        started_ = true;
        LevelCommand(out);
      }
      if (levels_.Reaches(g_.Z) && !levels_.Finished()) {
        if (tower_.notch) notchPending_ = true;
        LevelCommand(out);
      }
    }
    if (retraction_ && levels_.Finished()) {
      // The move that finishes the tower is written in its place (lines are no longer held once
      // finished), its E where the output's filament stands.
      if (g_.HasE && Shifted(line, out)) return;
    } else if (retraction_) {
      if (g_.HasE && ExtrusionMove(line, out)) return;
      if (g_.HasX || g_.HasY) EndRetraction(out);
    }
    if (g1 && notchPending_ && g_.HasX && !collecting_) {
      ParseGCodeView(line, g_);
      if (NotchMove(g_, scratch_)) {
        notchPending_ = false;
        out.Line(scratch_);
        return;
      }
    }
    Emit(line, out);
  }

  void LevelCommand(LineWriter& out) {
    if (retraction_ && !firmwareRetraction_) return;
    out.Line(SettingTowerCommand(tower_, levels_.Level()));
    commandLevel_ = levels_.Level();
  }

  // A move with E, with retraction as the setting: true when it was written or held here.
  bool ExtrusionMove(std::string_view line, LineWriter& out) {
    const double amount = relativeE_ ? g_.E : g_.E - lastE_;
    const double before = lastE_;
    lastE_ = relativeE_ ? lastE_ + g_.E : g_.E;
    if (!started_) return false;  // the start code is left alone
    if (amount < 0) {
      if (unscaled_) {
        Shifted(line, out);
        return true;
      }
      if (!collecting_) {
        collecting_ = true;
        startE_ = before + offset_;
      }
      Emit(line, out, amount);
      return true;
    }
    EndRetraction(out);
    if (amount > 0 && !g_.HasX && !g_.HasY && !g_.HasZ && open_) {
      // The unretraction gives back what the scaled retraction took, plus the slicer's extra; with
      // absolute extrusion its own E is where the filament stands again. Retractions the slicer never
      // gave back can leave the output more filament ahead than this one returns: it then gives back
      // nothing (never takes filament back), and the rest stays ahead.
      open_ = false;
      const double given = std::min(offset_, amount);
      offset_ -= given;
      if (!relativeE_) return Shifted(line, out);
      if (given == 0) return false;
      out.Line(WithE(line, Number(g_.E - given, kEDecimals), scratch_));
      return true;
    }
    return Shifted(line, out);
  }

  // With absolute extrusion, an E between a scaled retraction and its unretraction follows it.
  bool Shifted(std::string_view line, LineWriter& out) {
    if (relativeE_ || offset_ == 0) {
      if (!unscaled_) return false;
      out.Line(line);
      return true;
    }
    out.Line(WithE(line, Number(g_.E + offset_, kEDecimals), scratch_));
    return true;
  }

  // A retraction too long to hold is written as it stands, and so is the rest of it.
  void LeaveRetraction(LineWriter& out) {
    collecting_ = false;
    unscaled_ = true;
    for (size_t i = 0; i < pendingCount_; ++i) {
      const Pending& line = pending_[i];
      if (line.amount == 0 || relativeE_ || offset_ == 0) {
        out.Line(line.text);
      } else {
        ParseGCodeView(line.text, g_, kGCodeValueE);
        Shifted(line.text, out);
      }
    }
    pendingCount_ = 0;
    pendingBytes_ = 0;
  }

  // Lines that change how E is read, or that retract in the firmware.
  void ExtrusionState(std::string_view code, std::string_view line, LineWriter& out) {
    if (code == "M82" || code == "G90" || code == "M83" || code == "G91") {
      EndRetraction(out);
      relativeE_ = code == "M83" || code == "G91";
    } else if (code == "G92" && g_.HasE) {
      EndRetraction(out);
      lastE_ = g_.E;
      // The output's position stays the input's plus the offset in both modes, so absolute E after a
      // switch of mode still follows it.
      if (started_ && offset_ != 0) {
        out.Line(WithE(line, Number(g_.E + offset_, kEDecimals), scratch_));
        return;
      }
    } else if (code == "G10" || code == "G11") {
      EndRetraction(out);
      firmwareRetraction_ = true;
      if (started_ && commandLevel_ != levels_.Level()) LevelCommand(out);
    }
    Emit(line, out);
  }

  const SettingTower tower_;
  const bool retraction_;
  TowerLevels levels_;
  bool started_ = false;  // level 1's command is written
  bool notchPending_ = false;
  int64_t commandLevel_ = 0;  // the level whose command was written last
  TGCode g_;
  std::string scratch_;

  // Retraction: the extrusion mode and position of the input, and the retraction being collected.
  bool relativeE_ = false;  // firmware starts with absolute extrusion
  double lastE_ = 0;        // the input's E position, kept in both modes for a switch between them
  bool firmwareRetraction_ = false;
  bool collecting_ = false;
  bool unscaled_ = false;  // inside a retraction left as it stands
  double startE_ = 0;      // the output's E position before the retraction being collected
  bool open_ = false;      // a scaled retraction awaits its unretraction
  double offset_ = 0;      // the output's E position minus the input's
  std::vector<Pending> pending_;
  size_t pendingCount_ = 0;
  size_t pendingBytes_ = 0;
};

void RequireNoFault(const SettingTower& tower) {
  const std::string fault = SettingTowerFault(tower);
  if (!fault.empty()) throw std::invalid_argument(fault);
}

}  // namespace

const std::array<TowerSettingInfo, 8>& TowerSettings() {
  return kSettings;
}

const TowerSettingInfo& TowerSettingOf(TowerSetting setting) {
  return kSettings[static_cast<size_t>(setting)];
}

const TowerSettingInfo* FindTowerSetting(std::string_view name) {
  for (const TowerSettingInfo& info : kSettings) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

std::string SettingTowerFault(const SettingTower& tower) {
  const TowerSettingInfo& info = TowerSettingOf(tower.setting);
  const std::string range =
      Number(info.min, info.decimals) + "–" + Number(info.max, info.decimals) + " " + info.unit;
  for (const double value : {tower.from, tower.to}) {
    if (!(value >= info.min && value <= info.max))
      return std::string(info.caption) + ": значения от " + range + ".";
  }
  if (!(tower.step > 0)) return "Шаг должен быть больше 0.";
  if (!(tower.levelHeightMm >= kTowerMinLevelHeightMm && tower.levelHeightMm <= kTowerMaxLevelHeightMm)) {
    return "Высота уровня: от " + Number(kTowerMinLevelHeightMm, 2) + " до " +
           Number(kTowerMaxLevelHeightMm, 2) + " мм.";
  }
  if (std::fabs(tower.to - tower.from) / tower.step >= static_cast<double>(kTowerMaxLevels)) {
    return "Должно быть не больше " + std::to_string(kTowerMaxLevels) + " уровней.";
  }
  return {};
}

int64_t SettingTowerLevelCount(const SettingTower& tower) {
  return static_cast<int64_t>(std::fabs(tower.to - tower.from) / tower.step + 0.5) + 1;
}

double SettingTowerLevelValue(const SettingTower& tower, int64_t level) {
  const double direction = tower.to >= tower.from ? 1 : -1;
  double value = tower.from + direction * static_cast<double>(level - 1) * tower.step;
  if ((value - tower.to) * direction > 0) value = tower.to;
  return RoundTo(value, TowerSettingOf(tower.setting).decimals);
}

std::string SettingTowerCommand(const SettingTower& tower, int64_t level) {
  const TowerSettingInfo& info = TowerSettingOf(tower.setting);
  const double value = SettingTowerLevelValue(tower, level);
  // The fan's percentage becomes the PWM value, 0-255.
  if (tower.setting == TowerSetting::kFan) return info.command + Number(value * 255 / 100, 0);
  return info.command + Number(value, info.decimals);
}

std::string SettingTowerTitle(const SettingTower& tower) {
  const TowerSettingInfo& info = TowerSettingOf(tower.setting);
  return std::string("Башня: ") + info.caption + " (" + info.name + ", " + info.unit + "), уровни по " +
         FormatGCodeNumber(tower.levelHeightMm) + " мм";
}

std::string TowerLevelRow(int64_t level, double heightMm, const std::string& what) {
  return std::to_string(level) + ": " + FormatGCodeNumber(static_cast<double>(level - 1) * heightMm) + "-" +
         FormatGCodeNumber(static_cast<double>(level) * heightMm) + " мм: " + what;
}

std::string SettingTowerLevelLine(const SettingTower& tower, int64_t level) {
  std::string what = SettingTowerCommand(tower, level);
  if (tower.setting == TowerSetting::kRetraction) {
    what = "ретракт " + Number(SettingTowerLevelValue(tower, level), 2) + " мм (" + what + ")";
  }
  return TowerLevelRow(level, tower.levelHeightMm, what);
}

std::string SettingTowerOutputName(const std::string& path, const SettingTower& tower) {
  // The numbers as entered, not rounded to the setting's places.
  constexpr int kEnteredDecimals = 6;
  return InsertBeforeExtension(path, std::string("_(") + TowerSettingOf(tower.setting).name + "_" +
                                         Number(tower.from, kEnteredDecimals) + "-" +
                                         Number(tower.to, kEnteredDecimals) + "-" +
                                         Number(tower.step, kEnteredDecimals) + ")");
}

std::string SettingTowerShortColumnWarning(const SettingTower& tower, int64_t boundaries) {
  const int64_t count = SettingTowerLevelCount(tower);
  const int64_t held = std::min(boundaries + 1, count);
  if (held >= count) return {};
  return "Столб ниже башни: в файле уровней " + std::to_string(held) + " из " + std::to_string(count) + ".";
}

int64_t SettingTowerRewrite(std::istream& in, std::ostream& out, const SettingTower& tower,
                            LineBuffers& buffers) {
  RequireNoFault(tower);
  SettingTowerRewriter rewriter(tower);
  LineReader reader(in, buffers);
  LineWriter writer(out, buffers);
  rewriter.Table(writer);
  ForEachLine(
      reader, writer, [&](std::string_view line) { rewriter.Line(line, writer); },
      [&] { rewriter.EndRetraction(writer); });
  rewriter.EndRetraction(writer);
  writer.Finish();
  return rewriter.BoundariesCrossed();
}

int64_t SettingTowerRewrite(std::istream& in, std::ostream& out, const SettingTower& tower) {
  LineBuffers buffers;
  return SettingTowerRewrite(in, out, tower, buffers);
}

int64_t SettingTowerRewriteFile(const std::string& inputPath, const std::string& outputPath,
                                const SettingTower& tower) {
  RequireNoFault(tower);
  return RewriteTowerFile(
      inputPath, outputPath,
      [&](std::istream& in, std::ostream& out) { return SettingTowerRewrite(in, out, tower); },
      TowerNoLevelsMessage(tower.levelHeightMm));
}
