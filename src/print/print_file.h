// A G-code file prepared for printing, read once before the print: its commands (comments and blank
// lines stripped) in one block of text, each command's line in the file, the height the file has
// reached at each command, the tower's levels from the table of levels at its start, the slicer's
// M73 progress lines and an estimate of the time the moves take. Plain C++.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The file cannot be printed: the message names the line ("Строка 12: …").
class PrintFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One level of a tower: from the table "; <n>: <bottom>-<top> мм: <what>".
struct TTowerLevel {
  int64_t number = 0;
  double bottomMm = 0;
  double topMm = 0;
  std::string what;  // the level's command or value as the table gives it
};

// The position and modes a file has set at a point: what a resume restores.
struct TFileModes {
  bool relativeMoves = false;      // G91
  bool relativeExtrusion = false;  // M83 (G91 too, until M82/M83 says otherwise)
  double feedMmPerMin = 0;         // the last F, 0 when the file has set none
  double x = 0, y = 0, z = 0, e = 0;
};

class TPrintFile {
 public:
  // Reads the file's bytes. Throws PrintFileError for a command that cannot be framed within the
  // firmware's line length; nothing is printed then.
  static TPrintFile FromText(std::string_view text);
  // Reads the file; throws PrintFileError when it cannot be read.
  static TPrintFile FromPath(const std::string& path);

  size_t Count() const { return commands_.size(); }
  std::string_view Command(size_t index) const {
    const TCommand& command = commands_[index];
    return std::string_view(text_).substr(command.offset, command.length);
  }
  // The 1-based line of the file the command stands on.
  uint64_t SourceLine(size_t index) const { return commands_[index].sourceLine; }
  // The height of the nozzle once the command has run, as the file leads it (mm).
  double HeightMm(size_t index) const;
  // The tower's levels, empty for a file without the table.
  const std::vector<TTowerLevel>& TowerLevels() const { return levels_; }
  // The level that holds `heightMm`, or null.
  const TTowerLevel* LevelAt(double heightMm) const;
  // True when the file has M73 lines with a remaining time (R, minutes).
  bool HasRemainingTimes() const { return !remaining_.empty(); }
  // The remaining time the last M73 up to the command gave (seconds), or -1 before the first.
  double RemainingAtS(size_t index) const;
  // The estimated time of the moves and dwells up to and including the command (seconds).
  double EstimatedAtS(size_t index) const { return commands_[index].estimatedS; }
  double EstimatedTotalS() const { return commands_.empty() ? 0 : commands_.back().estimatedS; }
  // The modes and position the file has set once the commands before `index` have run.
  TFileModes ModesBefore(size_t index) const;

 private:
  struct TCommand {
    uint64_t offset;
    uint32_t sourceLine;
    uint8_t length;
    float estimatedS;
  };
  // A change of height or remaining time at a command (sparse: most commands change neither).
  struct TMark {
    size_t index;
    double value;
  };

  std::string text_;
  std::vector<TCommand> commands_;
  std::vector<TMark> heights_;
  std::vector<TMark> remaining_;
  std::vector<TTowerLevel> levels_;
};

// Follows the commands of a file as the firmware runs them: modes, position and the time of moves
// at their feed rate (accelerations left out; the real pace corrects the estimate).
class TFileMotion {
 public:
  // Runs one command (stripped); returns the seconds it takes.
  double Run(std::string_view command);
  const TFileModes& Modes() const { return modes_; }

 private:
  TFileModes modes_;
};
