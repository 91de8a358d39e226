// Towers of the settings a slicer cannot vary with height (module setting_tower): rewrites a sliced
// G-code file of a plain column so that every level runs with another value of one setting (part
// fan, flow, speed, acceleration, pressure advance, input shaping, junction deviation, retraction
// length). Plain C++, no Qt; files are streamed in constant memory like the temperature tower's.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "tools/tower_file.h"

struct LineBuffers;

enum class TowerSetting : uint8_t {
  kFan,
  kFlow,
  kSpeed,
  kAcceleration,
  kPressureAdvance,
  kInputShaping,
  kJunctionDeviation,
  kRetraction,
};

struct TowerSettingInfo {
  TowerSetting setting;
  const char* name;     // as --param takes it: "fan"
  const char* caption;  // what the user reads: "Обдув"
  const char* unit;     // "%", "мм/с²", ...
  const char* command;  // what a level's value follows: "M106 S"
  double min;           // the range a value must lie in
  double max;
  int decimals;  // a level's value is rounded to this many places
};

// Every setting, in the order the page lists them.
const std::array<TowerSettingInfo, 8>& TowerSettings();
const TowerSettingInfo& TowerSettingOf(TowerSetting setting);
// The setting --param names, or null.
const TowerSettingInfo* FindTowerSetting(std::string_view name);

// Level heights a tower may have, and the default.
inline constexpr double kTowerMinLevelHeightMm = 1;
inline constexpr double kTowerMaxLevelHeightMm = 50;
inline constexpr double kTowerDefaultLevelHeightMm = 10;
// No tower has more levels: a thousand levels of 1 mm are already a metre.
inline constexpr int64_t kTowerMaxLevels = 1000;

// One tower: level 1 runs at `from`, each next one `step` further toward `to`, the last held at `to`.
struct SettingTower {
  TowerSetting setting = TowerSetting::kFan;
  double from = 0;
  double to = 0;
  double step = 1;
  double levelHeightMm = kTowerDefaultLevelHeightMm;
  bool notch = false;
};

// What is wrong with the tower's numbers, for the user; empty when it can be made.
std::string SettingTowerFault(const SettingTower& tower);

// |to - from| / step rounded half up, plus 1. Requires a tower without a fault.
int64_t SettingTowerLevelCount(const SettingTower& tower);
// The 1-based level's value: from + (level - 1) * step toward `to`, not past it, rounded to the
// setting's decimals.
double SettingTowerLevelValue(const SettingTower& tower, int64_t level);
// The command that sets the level's value: "M106 S255", "M900 K0.04", ...; for retraction the
// firmware retraction's "M207 S<length>".
std::string SettingTowerCommand(const SettingTower& tower, int64_t level);
// The table of levels the output starts with and the page shows: a title naming the setting and the
// level height, then one line per level ("<n>: <bottom>-<top> мм: <command>").
std::string SettingTowerTitle(const SettingTower& tower);
std::string SettingTowerLevelLine(const SettingTower& tower, int64_t level);
// A line of such a table for any tower: "<level>: <bottom>-<top> мм: <what>".
std::string TowerLevelRow(int64_t level, double heightMm, const std::string& what);

// "_(<name>_<from>-<to>-<step>)" inserted before the extension of the file name.
std::string SettingTowerOutputName(const std::string& path, const SettingTower& tower);

// Empty when the file reached every level (`boundaries` crossed), else the warning that the column
// is lower than the tower, naming how many levels it holds.
std::string SettingTowerShortColumnWarning(const SettingTower& tower, int64_t boundaries);

// The line-by-line pass (lines, line ends and long lines as the temperature tower has them): the
// table as comments first; level 1's command right before the first G0/G1 line with Z, each next
// level's before the first G0/G1 line whose Z reaches its bottom; after level 1's command the
// slicer's own commands for the setting become comments ("; " + the line); after the last level
// only X/Y travel survives of the G1 moves. Retraction: each retraction (the moves that take
// filament back, with or without X/Y) is scaled to the level's length, the next move that only
// pushes filament forward gives back that length plus what the slicer added, and with absolute
// extrusion the E values in between follow; with firmware retraction (G10/G11) "M207 S<length>"
// is written per level. Returns how many level boundaries the input reached.
// Throws std::invalid_argument for a tower with a fault.
int64_t SettingTowerRewrite(std::istream& in, std::ostream& out, const SettingTower& tower);
int64_t SettingTowerRewrite(std::istream& in, std::ostream& out, const SettingTower& tower,
                            LineBuffers& buffers);

// The same from file to file, with the failures of RewriteTowerFile. Returns the boundaries reached.
int64_t SettingTowerRewriteFile(const std::string& inputPath, const std::string& outputPath,
                                const SettingTower& tower);
