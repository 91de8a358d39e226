// The G-code replay of the tests; see gcode_replay.h. It follows Marlin 2: G90 and G91 set E along
// with X, Y and Z, M82 and M83 then set E alone; F is shared by G0 and G1 and is in mm/min.
#include "gcode_replay.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <set>

namespace {

// Stands for a coordinate the G-code has not told. NaN equals nothing, itself included, so it must
// be tested with std::isnan; arithmetic on it stays NaN.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
// Retracted filament below this is taken as pushed back out (rounding of the E words).
constexpr double kRetractedSlackMm = 1e-4;
// Layer tops closer than this are one layer (in 0.1 µm units).
constexpr long long kSameLayerTenthMicrons = 5;
// A spiral's lap passes a point of the lap below within this, and is at least this long.
constexpr double kSamePointMm = 0.05;
constexpr double kShortestLapMm = 1;

using TWords = std::array<std::optional<double>, 26>;

// A parsed line: "G1 X10 E.4" gives letter G, number 1 and the words X and E. `words` is indexed
// by letter, A at 0 to Z at 25; if a letter is repeated, the last value counts.
struct TCommand {
  char letter = 0;  // G, M or T
  int number = -1;
  TWords words;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c) {
  return Upper(c) >= 'A' && Upper(c) <= 'Z';
}

// Reads "G1 X10 Y-2.5 E.4" (spaces between words optional). Null for text that is no command.
std::optional<TCommand> ParseCommand(std::string_view code) {
  TCommand command;
  size_t at = 0;
  bool first = true;
  while (at < code.size()) {
    if (IsSpace(code[at])) {
      ++at;
      continue;
    }
    if (!IsLetter(code[at])) return std::nullopt;
    const char letter = Upper(code[at++]);
    const char* begin = code.data() + at;
    const char* end = code.data() + code.size();
    // from_chars takes neither "+5" nor ".5"; G-code writers use both.
    std::string number;
    // Brings the number into the form from_chars reads: "+.5" becomes "0.5" and "-.4" becomes
    // "-0.4". The word ends at a space or a letter, so "X10Y5" splits into two words and an
    // exponent is never part of a number.
    if (begin != end && *begin == '+') ++begin;
    const char* scan = begin;
    while (scan != end && !IsSpace(*scan) && !IsLetter(*scan)) ++scan;
    number.assign(begin, scan);
    if (!number.empty() && number[0] == '.') number.insert(0, "0");
    if (number.size() > 1 && number[0] == '-' && number[1] == '.') number.insert(1, "0");
    double value = 0;
    // The whole word must be a number: "1.2.3" stops early and is refused, and so is a letter with
    // nothing after it. One bad word makes the whole line no command.
    const auto [parsedEnd, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || parsedEnd != number.data() + number.size() || !std::isfinite(value))
      return std::nullopt;
    // Advances by the original text, since `number` may have gained a zero or lost its plus sign.
    at = static_cast<size_t>(scan - code.data());
    if (first) {
      // The first word names the command and must be a whole number after G, M or T, so "G92.1"
      // and a line that starts with X are refused.
      if ((letter != 'G' && letter != 'M' && letter != 'T') || value != std::floor(value)) return std::nullopt;
      command.letter = letter;
      command.number = static_cast<int>(value);
      first = false;
      // M117's text is no words.
      if (letter == 'M' && command.number == 117) return command;
    } else {
      command.words[static_cast<size_t>(letter - 'A')] = value;
    }
  }
  if (first) return std::nullopt;
  return command;
}

// Returns a reference into `command`, which must outlive it. The letter must be an upper-case A to
// Z, as it is used as an index unchecked.
const std::optional<double>& Word(const TCommand& command, char letter) {
  return command.words[static_cast<size_t>(letter - 'A')];
}

class TReplayer {
 public:
  // The starting state is stored first and one more is added for each line, so states[n] is the
  // state after line n and states[0] the one before the first line. The replay is filled through a
  // reference and must outlive this object.
  explicit TReplayer(TReplay& replay) : replay_(replay) { replay_.states.push_back(state_); }

  void Line(uint64_t number, std::string_view text) {
    line_ = number;
    const size_t comment = text.find(';');
    if (comment != std::string_view::npos) text = text.substr(0, comment);
    text = Trim(text);
    if (!text.empty()) {
      const std::optional<TCommand> command = ParseCommand(text);
      if (command) {
        Run(*command);
      } else {
        Problem("not G-code: " + std::string(text));
      }
    }
    // Done for blank, comment and refused lines too; skipping one would shift the states against
    // the line numbers.
    replay_.states.push_back(state_);
  }

 private:
  void Problem(const std::string& what) { replay_.problems.push_back("line " + std::to_string(line_) + ": " + what); }

  // A handled command returns from its case. Whatever breaks out of a switch, and every T command,
  // falls through to the problem at the end.
  void Run(const TCommand& c) {
    if (c.letter == 'G') {
      switch (c.number) {
        case 0:
        case 1: return Move(c);
        case 4: return Dwell(c);
        case 10: return FirmwareRetract();
        case 11: firmwareRetracted_ = false; return;
        case 21: return;  // millimetres
        case 28: return Home(c);
        case 90: relative_ = relativeE_ = false; return;
        case 91: relative_ = relativeE_ = true; return;
        case 92: return SetPosition(c);
        default: break;
      }
    } else if (c.letter == 'M') {
      switch (c.number) {
        case 82: relativeE_ = false; return;
        case 83: relativeE_ = true; return;
        case 84: return;  // motors off
        case 104: return Heater(c, false, false);
        case 109: return Heater(c, false, true);
        case 140: return Heater(c, true, false);
        case 190: return Heater(c, true, true);
        // S runs from 0 to 255 and a missing S means full speed: S51 gives 20 percent, a plain
        // M106 gives 100.
        case 106: state_.fanPercent = Word(c, 'S').value_or(255) / 255 * 100; return;
        case 107: state_.fanPercent = 0; return;
        case 117: return;
        case 204:
          if (Word(c, 'P')) state_.accelerationMmS2 = *Word(c, 'P');
          else if (Word(c, 'S')) state_.accelerationMmS2 = *Word(c, 'S');
          return;
        case 207:
          if (Word(c, 'S')) state_.firmwareRetractMm = *Word(c, 'S');
          return;
        case 221:
          // The line is recorded even when it has no S and so changes nothing.
          replay_.flowOverrideLines.push_back(line_);
          if (Word(c, 'S')) state_.flowPercent = *Word(c, 'S');
          return;
        case 400: return;
        case 900:
          if (Word(c, 'K')) state_.k = *Word(c, 'K');
          return;
        default: break;
      }
    }
    Problem(std::string("unknown command ") + c.letter + std::to_string(c.number));
  }

  void Move(const TCommand& c) {
    // F is kept for the moves after it: F1800 is 30 mm/s until another F comes.
    if (Word(c, 'F')) feedMmS_ = *Word(c, 'F') / 60;
    // Starts from the current position, so an axis without a word keeps its value, or stays
    // unknown.
    std::array<double, 3> target = position_;
    bool moved = false;
    for (size_t axis = 0; axis < 3; ++axis) {
      const std::optional<double>& word = Word(c, "XYZ"[axis]);
      if (!word) continue;
      moved = true;
      if (!relative_) {
        target[axis] = *word;
      } else if (std::isnan(position_[axis])) {
        Problem(std::string("relative move along ") + "XYZ"[axis] + " not known since homing");
      } else {
        target[axis] = position_[axis] + *word;
      }
    }
    double de = 0;
    if (const std::optional<double>& e = Word(c, 'E')) {
      // With absolute E at 12, "E12.5" pushes 0.5 mm; with relative E the word is the amount
      // itself. `e_` is followed in both modes, so a later change to absolute starts from the
      // right value.
      de = relativeE_ ? *e : *e - e_;
      e_ = relativeE_ ? e_ + *e : *e;
    }
    // A line with F alone, or one that repeats the E position, ends here. A line that names an
    // axis goes on even if the axis does not change.
    if (!moved && de == 0) return;
    if (feedMmS_ <= 0) Problem("a move before any feed rate");

    double dxy = 0;
    double dz = 0;
    // From an unknown start the distance counts as 0, so the first move after homing adds no
    // length in the plane and is neither a travel nor an extrusion.
    if (!std::isnan(position_[0]) && !std::isnan(position_[1]))
      dxy = std::hypot(target[0] - position_[0], target[1] - position_[1]);
    if (!std::isnan(position_[2]) && !std::isnan(target[2])) dz = std::abs(target[2] - position_[2]);
    const double distance = std::hypot(dxy, dz);
    // Time at constant feed, without acceleration. Filament length counts only when the nozzle
    // stays in place: 0.8 mm at 30 mm/s takes about 0.027 s.
    if (feedMmS_ > 0) replay_.movesS += (distance > 0 ? distance : std::abs(de)) / feedMmS_;

    replay_.netEMm += de;
    if (de > 0) replay_.positiveEMm += de;
    // An extrusion needs both filament and movement in the plane. The other branch takes travels,
    // retractions and filament pushed out in place; a retraction while moving is recorded as both
    // a travel and a retraction.
    if (de > 0 && dxy > 0) {
      Extrude(target, de);
    } else {
      if (dxy > 0) {
        run_.clear();  // a travel ends a spiral
        if (!std::isnan(position_[2]) && !std::isnan(target[2]))
          replay_.travels.push_back({line_, position_[0], position_[1], position_[2], target[0], target[1], target[2]});
      }
      if (de > 0) {
        // Stops at 0: after a 0.8 mm retraction, pushing 1.0 mm leaves nothing retracted and no
        // credit for the next one.
        retractedMm_ = std::max(0.0, retractedMm_ - de);
      } else if (de < 0) {
        retractedMm_ -= de;
        replay_.retractions.push_back({line_, -de, false, target[2]});
      }
    }
    // Set last, because Extrude and the travel record above still read position_ as the start of
    // the move.
    position_ = target;
    if (moved) replay_.positions.push_back({line_, position_[0], position_[1], position_[2]});
  }

  void Extrude(const std::array<double, 3>& target, double de) {
    // Extruding does not lower retractedMm_, so each later extrusion is listed as well until the
    // filament is pushed back without movement in the plane.
    if (retractedMm_ > kRetractedSlackMm || firmwareRetracted_) replay_.extrusionsWhileRetracted.push_back(line_);
    TReplayExtrusion extrusion;
    extrusion.line = line_;
    extrusion.x0 = position_[0];
    extrusion.y0 = position_[1];
    extrusion.x1 = target[0];
    extrusion.y1 = target[1];
    extrusion.z = target[2];
    extrusion.e = de;
    extrusion.feedMmS = feedMmS_;
    if (std::isnan(target[2])) {
      Problem("extrusion at a height not known since homing");
    } else {
      // Whole units of 0.1 µm keep rounding in the Z words from making two layers out of one.
      const long long top = std::llround(target[2] * 1e4);
      // Finds the highest earlier top that is more than the slack lower. With tops 2000 and 4000
      // and Z 0.4, the search from 3995 lands on 4000, and the one before it gives a layer of 0.2
      // mm. With nothing lower, the height is Z itself, measured from the bed.
      const auto below = layerTops_.lower_bound(top - kSameLayerTenthMicrons);
      extrusion.layerMm = below == layerTops_.begin() ? target[2] : target[2] - static_cast<double>(*std::prev(below)) / 1e4;
      layerTops_.insert(top);
      if (target[2] != position_[2]) {
        // On a spiral the nearest lower top is just the point before: Z 0.21 after 0.209 would
        // give 0.001 mm. The lap underneath gives the real height, so it replaces the value found
        // above.
        if (const std::optional<double> lapZ = LapBelow(target)) extrusion.layerMm = target[2] - *lapZ;
      }
      // Grows only after LapBelow has run, so that search measures path lengths back from the
      // start of this extrusion.
      runMm_ += extrusion.LengthMm();
      run_.push_back({target[0], target[1], target[2], runMm_});
    }
    replay_.extrusions.push_back(extrusion);
  }

  // A spiral (Z rising along the extrusions, as a vase is printed) lays each lap on the one before:
  // the height of that lap where it passed this point. Null on the first lap.
  std::optional<double> LapBelow(const std::array<double, 3>& target) const {
    // Goes from the newest point back, so the first match is the lap directly underneath and not
    // one further down. Points less than the shortest lap back along the path are passed over, or
    // the previous few points could match themselves. Only the ends of extrusions are compared,
    // not the lines between them.
    for (auto point = run_.rbegin(); point != run_.rend(); ++point) {
      if (runMm_ - point->s < kShortestLapMm) continue;
      if (std::hypot(point->x - target[0], point->y - target[1]) <= kSamePointMm) return point->z;
    }
    return std::nullopt;
  }

  void Dwell(const TCommand& c) {
    // P is in milliseconds and S in seconds, so P500 adds 0.5 s; if both are given, both are
    // added.
    if (Word(c, 'P')) replay_.movesS += *Word(c, 'P') / 1000;
    if (Word(c, 'S')) replay_.movesS += *Word(c, 'S');
  }

  void FirmwareRetract() {
    if (firmwareRetracted_) return;  // Marlin ignores a second G10
    firmwareRetracted_ = true;
    // The length is the one M207 has set by now. The filament sums and retractedMm_ stay as they
    // are; only the flag marks this retraction until G11.
    replay_.retractions.push_back({line_, state_.firmwareRetractMm, true, position_[2]});
  }

  void Home(const TCommand& c) {
    // G28 without an axis word homes all three. A homed axis becomes unknown rather than 0 and
    // stays so until an absolute move or G92 names it.
    const bool all = !Word(c, 'X') && !Word(c, 'Y') && !Word(c, 'Z');
    for (size_t axis = 0; axis < 3; ++axis) {
      if (all || Word(c, "XYZ"[axis])) position_[axis] = kUnknown;
    }
  }

  void SetPosition(const TCommand& c) {
    // Renames the E position without moving filament: after "G92 E0" an absolute "E0.5" pushes 0.5
    // mm. It is not listed among the axis resets.
    if (const std::optional<double>& e = Word(c, 'E')) e_ = *e;
    for (size_t axis = 0; axis < 3; ++axis) {
      if (const std::optional<double>& word = Word(c, "XYZ"[axis])) {
        position_[axis] = *word;
        // One entry for each axis named, so "G92 X0 Y0" lists its line twice.
        replay_.axisResetLines.push_back(line_);
      }
    }
  }

  void Heater(const TCommand& c, bool bed, bool wait) {
    // S is taken before R when a line has both.
    const std::optional<double> target = Word(c, 'S') ? Word(c, 'S') : Word(c, 'R');
    if (!target) {
      Problem("heater command without S or R");
      return;
    }
    (bed ? state_.bedC : state_.nozzleC) = *target;
    if (wait) replay_.waits.push_back({line_, bed, *target});
  }

  TReplay& replay_;
  TReplayState state_;
  uint64_t line_ = 0;
  std::array<double, 3> position_{kUnknown, kUnknown, kUnknown};
  double e_ = 0;
  double feedMmS_ = 0;
  bool relative_ = false;
  bool relativeE_ = false;
  double retractedMm_ = 0;
  bool firmwareRetracted_ = false;
  std::set<long long> layerTops_;
  // The ends of the extrusions since the last travel, with the extruded path up to each.
  struct TRunPoint {
    double x, y, z, s;
  };
  std::vector<TRunPoint> run_;
  // Not reset when a travel clears run_, since only differences between path lengths are used.
  double runMm_ = 0;
};

// Calls `onLine` with each 1-based line number and text of `text`.
template <typename OnLine>
void ForEachLine(std::string_view text, OnLine onLine) {
  uint64_t number = 0;
  // A newline at the end starts no further line: "a\nb\n" gives two calls, while the empty line in
  // "a\n\nb" counts and makes three.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    onLine(++number, text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

double TReplayExtrusion::LengthMm() const {
  return std::hypot(x1 - x0, y1 - y0);
}

TReplay ReplayGcode(std::string_view gcode) {
  TReplay replay;
  TReplayer replayer(replay);
  ForEachLine(gcode, [&](uint64_t number, std::string_view text) {
    replayer.Line(number, text);
    // Keeps the number of the last line seen, so text without any line leaves the count at its
    // initial value.
    replay.lineCount = number;
  });
  return replay;
}

std::vector<std::string> LeadingComments(std::string_view gcode) {
  std::vector<std::string> comments;
  bool commandSeen = false;
  ForEachLine(gcode, [&](uint64_t, std::string_view text) {
    text = Trim(text);
    // Blank lines between the comments are skipped. After the first command the walk goes on to
    // the end of the text, but nothing more is collected.
    if (commandSeen || text.empty()) return;
    if (text.front() != ';') {
      commandSeen = true;
      return;
    }
    // Drops one semicolon and the space around the rest: "; a = 1 " gives "a = 1", and a bare ";"
    // gives an empty entry.
    comments.emplace_back(Trim(text.substr(1)));
  });
  return comments;
}
