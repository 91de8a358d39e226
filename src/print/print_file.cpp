/*
 * Reads a whole G-code file into a compact list of commands and answers questions about any point
 * of it: height, remaining time, elapsed estimate, modes. FromText makes one pass, stripping each
 * line and running it through TFileMotion, whose position and seconds feed the height marks and
 * the running estimate. Heights and remaining times are stored only where they change, in command
 * order, and looked up by binary search. Modes are not stored at all: ModesBefore replays the
 * commands from the start.
 */
#include "print/print_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "print/framing.h"

namespace {

// The firmware's feed rate until the file sets one; only the estimate uses it.
constexpr double kDefaultFeedMmPerMin = 3000;

bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// The number right after position `at`, or false.
bool ReadNumber(std::string_view text, size_t at, double& value) {
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  // std::from_chars does not accept a leading plus, so "+5" is read from the digit.
  if (begin < end && *begin == '+') ++begin;
  const auto read = std::from_chars(begin, end, value);
  return read.ec == std::errc() && read.ptr != begin;
}

// The words of one command: its code ("G1") and the values of the letters that follow.
struct TWords {
  char letter = 0;  // 'G' or 'M'
  int code = -1;
  double value[26] = {};
  // Bit 0 stands for A and bit 25 for Z; it tells a word given as 0 from one left out.
  uint32_t present = 0;

  bool Has(char c) const { return (present >> (c - 'A')) & 1U; }
  double Of(char c) const { return value[c - 'A']; }
};

bool ReadWords(std::string_view command, TWords& words) {
  if (command.empty() || (command[0] != 'G' && command[0] != 'M')) return false;
  words.letter = command[0];
  const auto code = std::from_chars(command.data() + 1, command.data() + command.size(), words.code);
  if (code.ec != std::errc()) return false;
  for (size_t at = static_cast<size_t>(code.ptr - command.data()); at < command.size(); ++at) {
    const char c = command[at];
    // A letter starts a word only after a blank, and only if a number follows: in "M117 Fan" the F
    // is passed over, as "an" is no number.
    if (!IsLetter(c) || (at > 0 && command[at - 1] != ' ')) continue;
    double value = 0;
    if (!ReadNumber(command, at + 1, value)) continue;
    words.value[c - 'A'] = value;
    words.present |= 1U << (c - 'A');
  }
  return true;
}

// "; <n>: <bottom>-<top> мм: <what>", as the tower rewriters write their table.
bool ReadLevelRow(std::string_view line, TTowerLevel& level) {
  // For "; 3: 10.5-20 мм: M104 S210" this yields number 3, bottom 10.5, top 20 and what "M104
  // S210". On failure `level` may be partly filled, so the caller must drop it.
  if (!line.starts_with("; ")) return false;
  line.remove_prefix(2);
  const auto number = std::from_chars(line.data(), line.data() + line.size(), level.number);
  if (number.ec != std::errc() || !line.substr(static_cast<size_t>(number.ptr - line.data())).starts_with(": "))
    return false;
  size_t at = static_cast<size_t>(number.ptr - line.data()) + 2;
  const char* end = line.data() + line.size();
  const auto bottom = std::from_chars(line.data() + at, end, level.bottomMm);
  if (bottom.ec != std::errc() || bottom.ptr == end || *bottom.ptr != '-') return false;
  const auto top = std::from_chars(bottom.ptr + 1, end, level.topMm);
  if (top.ec != std::errc() || top.ptr == end || *top.ptr != ' ' || level.topMm <= level.bottomMm)
    return false;
  // The search starts after the top height, which skips the unit without comparing it.
  at = line.find(": ", static_cast<size_t>(top.ptr - line.data()));
  if (at == std::string_view::npos) return false;
  level.what = std::string(line.substr(at + 2));
  return true;
}

template <typename TMark>
const TMark* LastMarkUpTo(const std::vector<TMark>& marks, size_t index) {
  // Needs marks sorted by index. The first mark beyond `index` is found and the one before it
  // taken: with marks at 2, 5 and 9, index 7 gives the mark at 5 and index 1 gives null.
  const auto after = std::upper_bound(marks.begin(), marks.end(), index,
                                      [](size_t i, const TMark& mark) { return i < mark.index; });
  return after == marks.begin() ? nullptr : &*std::prev(after);
}

}  // namespace

double TFileMotion::Run(std::string_view command) {
  TWords words;
  if (!ReadWords(command, words)) return 0;
  TFileModes& m = modes_;
  if (words.letter == 'M') {
    if (words.code == 82) m.relativeExtrusion = false;
    if (words.code == 83) m.relativeExtrusion = true;
    return 0;
  }
  switch (words.code) {
    case 0:
    case 1:
    case 2:
    case 3: {
      // F is modal: it holds for later moves that carry none, and a zero or negative one is
      // ignored.
      if (words.Has('F') && words.Of('F') > 0) m.feedMmPerMin = words.Of('F');
      const auto target = [&](char axis, double now, bool relative) {
        return !words.Has(axis) ? now : relative ? now + words.Of(axis) : words.Of(axis);
      };
      // All targets are worked out before the position is overwritten, because the distance needs
      // both ends.
      const double x = target('X', m.x, m.relativeMoves);
      const double y = target('Y', m.y, m.relativeMoves);
      const double z = target('Z', m.z, m.relativeMoves);
      const double e = target('E', m.e, m.relativeExtrusion);
      double distance = std::hypot(x - m.x, y - m.y, z - m.z);
      // A move of the extruder alone, such as a retraction, is timed by its filament length.
      if (distance == 0) distance = std::fabs(e - m.e);
      m.x = x, m.y = y, m.z = z, m.e = e;
      const double feed = m.feedMmPerMin > 0 ? m.feedMmPerMin : kDefaultFeedMmPerMin;
      // Feed is per minute: 30 mm at F1800 is 30 mm/s, so 1 second.
      return distance / (feed / 60);
    }
    case 4:
      // P is in milliseconds and wins over S, which is in seconds.
      return words.Has('P') ? words.Of('P') / 1000 : words.Has('S') ? words.Of('S') : 0;
    case 28:
      // Homing ends at the axes' minimum; where exactly is the firmware's to say.
      if (!words.Has('X') && !words.Has('Y') && !words.Has('Z')) m.x = m.y = m.z = 0;
      if (words.Has('X')) m.x = 0;
      if (words.Has('Y')) m.y = 0;
      if (words.Has('Z')) m.z = 0;
      return 0;
    case 90:
      // G90 and G91 switch the extruder along with the axes; a later M82 or M83 can set it apart
      // again.
      m.relativeMoves = m.relativeExtrusion = false;
      return 0;
    case 91:
      m.relativeMoves = m.relativeExtrusion = true;
      return 0;
    case 92:
      if (words.Has('X')) m.x = words.Of('X');
      if (words.Has('Y')) m.y = words.Of('Y');
      if (words.Has('Z')) m.z = words.Of('Z');
      if (words.Has('E')) m.e = words.Of('E');
      // A bare G92 zeroes all four axes.
      if (!words.Has('X') && !words.Has('Y') && !words.Has('Z') && !words.Has('E')) m.x = m.y = m.z = m.e = 0;
      return 0;
    default:
      return 0;
  }
}

TPrintFile TPrintFile::FromText(std::string_view text) {
  TPrintFile file;
  file.text_.reserve(text.size() / 2);
  TFileMotion motion;
  double estimatedS = 0;
  double lastZ = 0;
  uint32_t lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // CR LF counts as one line end, so line numbers match the file; a lone CR or LF ends a line
    // too.
    at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    ++lineNumber;
    const std::string_view command = StripCommand(line);
    if (command.empty()) {
      TTowerLevel level;
      // StripCommand leaves nothing of a table row, so the raw line is parsed. Rows count only
      // before the first command; later comments of the same shape are ignored.
      if (file.commands_.empty() && ReadLevelRow(line, level)) file.levels_.push_back(std::move(level));
      continue;
    }
    // This limit also keeps the length within the uint8_t it is stored in.
    if (command.size() > kMaxCommandBytes) {
      throw PrintFileError("Строка " + std::to_string(lineNumber) + ": команда длиннее " +
                           std::to_string(kMaxCommandBytes) +
                           " байт, принтер её не примет. Печать не начата.");
    }
    // The index this command is about to get, so marks made below take effect with the command
    // itself.
    const size_t index = file.commands_.size();
    estimatedS += motion.Run(command);
    if (motion.Modes().z != lastZ) {
      lastZ = motion.Modes().z;
      file.heights_.push_back({index, lastZ});
    }
    TWords words;
    if (ReadWords(command, words) && words.letter == 'M' && words.code == 73 && words.Has('R')) {
      // R is in minutes: R12 is stored as 720 seconds.
      file.remaining_.push_back({index, words.Of('R') * 60});
    }
    // The offset is the text's size before the append below, so the order of these two steps
    // matters.
    file.commands_.push_back({file.text_.size(), lineNumber, static_cast<uint8_t>(command.size()),
                              static_cast<float>(estimatedS)});
    file.text_.append(command);
  }
  file.text_.shrink_to_fit();
  file.commands_.shrink_to_fit();
  return file;
}

TPrintFile TPrintFile::FromPath(const std::string& path) {
  // Binary mode leaves the line ends as they are for FromText to split.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PrintFileError("Ошибка открытия файла " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw PrintFileError("Ошибка чтения файла " + path);
  return FromText(bytes.view());
}

double TPrintFile::HeightMm(size_t index) const {
  const TMark* mark = LastMarkUpTo(heights_, index);
  return mark == nullptr ? 0 : mark->value;
}

double TPrintFile::RemainingAtS(size_t index) const {
  const TMark* mark = LastMarkUpTo(remaining_, index);
  return mark == nullptr ? -1 : mark->value;
}

const TTowerLevel* TPrintFile::LevelAt(double heightMm) const {
  for (const TTowerLevel& level : levels_) {
    // The top is exclusive: with levels 0-10 and 10-20, height 10 belongs to the second.
    if (heightMm >= level.bottomMm && heightMm < level.topMm) return &level;
  }
  // The top of the last level belongs to it.
  if (!levels_.empty() && heightMm == levels_.back().topMm) return &levels_.back();
  return nullptr;
}

TFileModes TPrintFile::ModesBefore(size_t index) const {
  TFileMotion motion;
  // The command at `index` itself is not run, and an index past the end gives the state after the
  // whole file. Each call costs a replay of everything before it.
  for (size_t i = 0; i < std::min(index, commands_.size()); ++i) motion.Run(Command(i));
  return motion.Modes();
}
