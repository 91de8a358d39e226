// The towers of the other settings (fan, flow, speed, acceleration, pressure advance, input shaping,
// junction deviation, retraction), on a tower the input's last bytes choose within the setting's
// range. The output is checked line by line against the input, beyond not crashing:
// - it starts with the table of levels as comments;
// - each level's command stands right before the move that reaches the level (level 1: the first
//   move with Z), in order, and for retraction only once the file retracts in the firmware (G10/G11),
//   where the current level's command also stands before the first such line;
// - every other line is the input's line: copied byte for byte, or made a comment when it is the
//   slicer's own command for the setting after level 1 began, or (a G1 with X after a level change)
//   its notch, or, once the tower is finished, left out when it is a G1 move other than X/Y travel;
//   with retraction, a line with E may carry another E and nothing else changed: it parses as the
//   same command with the same parameters;
// - E never goes backwards where the input's did not (absolute and relative extrusion, G92 E, arcs),
//   beyond the rounding of rewritten E to five decimals, until the tower is finished, as long as the
//   input's E stays below 10^12 mm (no print comes near; far beyond, an E with five decimals no longer
//   prints in plain decimals);
// - nothing else is written, and the level boundaries returned are those the moves reached.
#include "tools/setting_tower.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "gcode/gcode.h"
#include "gcode/gcode_view.h"
#include "tools/line_stream.h"
#include "tools/tower_lines.h"
#include "tower_check.h"

namespace {

// The tower from the input's last bytes: any setting, both ends anywhere in its range, up to a
// dozen levels of 1 to 50 mm.
SettingTower ConsumeTower(FuzzedDataProvider& provider) {
  SettingTower tower;
  tower.setting =
      static_cast<TowerSetting>(provider.ConsumeIntegralInRange<size_t>(0, TowerSettings().size() - 1));
  const TowerSettingInfo& info = TowerSettingOf(tower.setting);
  const auto inRange = [&] {
    return info.min + (info.max - info.min) * provider.ConsumeIntegral<uint16_t>() / UINT16_MAX;
  };
  tower.from = inRange();
  const int levels = provider.ConsumeIntegralInRange(1, 12);
  tower.to = levels > 1 ? inRange() : tower.from;
  tower.step = tower.to != tower.from ? std::fabs(tower.to - tower.from) / (levels - 1) : 1;
  tower.levelHeightMm = provider.ConsumeIntegralInRange(10, 500) / 10.0;
  tower.notch = provider.ConsumeBool();
  return tower;
}

// The slicer's own command for the setting, which a level's value must not be overridden by.
bool OwnCommand(TowerSetting setting, const TGCode& g, std::string_view line) {
  const std::string_view command = TowerSettingOf(setting).command;
  const std::string_view code = command.substr(0, command.find(' '));
  if (setting == TowerSetting::kFan && g.Code == "M107") return true;
  if (setting == TowerSetting::kJunctionDeviation) {
    return g.Code == code && line.substr(0, line.find(';')).find('J') != std::string_view::npos;
  }
  return g.Code == code;
}

// The input's E up to which the filament is followed, mm.
constexpr double kMaxFollowedE = 1e12;

bool IsArcOrMove(std::string_view code) {
  return code == "G0" || code == "G1" || code == "G2" || code == "G3";
}

// The filament's position along one G-code stream, as the firmware keeps it.
class Filament {
 public:
  // The line's effect: the filament it moves (0 for a line that moves none).
  double Read(const TGCode& g) {
    const std::string_view code = g.Code;
    if (code == "M82" || code == "G90") relative_ = false;
    if (code == "M83" || code == "G91") relative_ = true;
    if (code == "G92" && g.HasE) position_ = g.E;
    if (!IsArcOrMove(code) || !g.HasE) return 0;
    const double amount = relative_ ? g.E : g.E - position_;
    position_ = relative_ ? position_ + g.E : g.E;
    return amount;
  }
  double Position() const { return position_; }

 private:
  bool relative_ = false;
  double position_ = 0;
};

// A line the retraction rewrite gave another E: the same command with the same parameters.
bool SameButE(std::string_view out, const TGCode& in) {
  TGCode g;
  ParseGCodeView(out, g);
  return g.Code == in.Code && g.HasX == in.HasX && g.HasY == in.HasY && g.HasZ == in.HasZ && in.HasE &&
         g.HasE && g.HasF == in.HasF && g.HasS == in.HasS && g.HasT == in.HasT && g.HasB == in.HasB &&
         (!g.HasX || g.X == in.X) && (!g.HasY || g.Y == in.Y) && (!g.HasZ || g.Z == in.Z) &&
         (!g.HasF || g.F == in.F) && std::isfinite(g.E);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const SettingTower tower = ConsumeTower(provider);
  FUZZ_CHECK(SettingTowerFault(tower).empty(), "a tower within the setting's range can be made");
  const bool retraction = tower.setting == TowerSetting::kRetraction;
  const std::vector<char> bytes = provider.ConsumeRemainingBytes<char>();
  const std::string_view input(bytes.data(), bytes.size());

  static std::string output;
  const int64_t boundaries =
      RunRewrite(input, output, [&](std::istream& in, std::ostream& out, LineBuffers& buffers) {
        return SettingTowerRewrite(in, out, tower, buffers);
      });

  const std::vector<std::string_view> inLines = InputLines(input);
  const std::vector<std::string_view> outLines = OutputLines(output);
  TowerLevels levels(SettingTowerLevelCount(tower), tower.levelHeightMm);
  FUZZ_CHECK(outLines.size() > static_cast<size_t>(levels.Count()), "the table of levels comes first");
  FUZZ_CHECK(outLines[0] == "; " + SettingTowerTitle(tower), "the table's title");
  for (int64_t level = 1; level <= levels.Count(); ++level) {
    FUZZ_CHECK(outLines[static_cast<size_t>(level)] == "; " + SettingTowerLevelLine(tower, level),
               "a table line per level");
  }

  size_t j = static_cast<size_t>(levels.Count()) + 1;
  bool started = false;             // level 1 began: the first move with Z
  bool firmwareRetraction = false;  // the file retracts with G10/G11
  int64_t commandLevel = 0;         // the level whose command was written last
  bool notchPending = false;
  bool followed = true;  // the input's E stayed within kMaxFollowedE
  Filament inFilament;
  Filament outFilament;
  TGCode g;
  TGCode written;
  const auto expectCommand = [&](int64_t level) {
    if (retraction && !firmwareRetraction) return;
    FUZZ_CHECK(j < outLines.size() && outLines[j] == SettingTowerCommand(tower, level),
               "a level's command stands before the line that begins the level");
    commandLevel = level;
    ++j;
  };
  for (const std::string_view line : inLines) {
    ParseGCodeView(line, g);
    const bool finished = levels.Finished();
    const bool move = g.Code == "G0" || g.Code == "G1";
    if (!finished && move && g.HasZ) {
      if (!started) {
        started = true;
        expectCommand(1);
      }
      if (levels.Reaches(g.Z) && !levels.Finished()) {
        notchPending = tower.notch;
        expectCommand(levels.Level());
      }
    }
    if (!finished && retraction && (g.Code == "G10" || g.Code == "G11")) {
      firmwareRetraction = true;
      if (started && commandLevel != levels.Level()) expectCommand(levels.Level());
    }

    const double inAmount = inFilament.Read(g);
    followed = followed && (!g.HasE || std::fabs(g.E) < kMaxFollowedE) &&
               std::fabs(inFilament.Position()) < kMaxFollowedE;
    // Once the tower is finished, only X/Y travel survives of the G1 moves: the line is not written
    // (were it, the lines after it would not match).
    if (finished && g.Code == "G1" && (g.HasZ || g.HasE || (!g.HasX && !g.HasY))) continue;
    FUZZ_CHECK(j < outLines.size(), "every line the tower keeps is written");
    const std::string_view image = outLines[j++];
    bool notched = false;
    if (started && OwnCommand(tower.setting, g, line)) {
      FUZZ_CHECK(image == "; " + std::string(line),
                 "the slicer's own command for the setting becomes a comment");
    } else if (image != line) {
      notched = notchPending && g.Code == "G1" && g.HasX && IsNotchOf(image, g);
      FUZZ_CHECK(notched || (retraction && !finished && SameButE(image, g)),
                 "a line is copied, notched, or (retraction) given another E and nothing else");
      if (notched) notchPending = false;
    }
    // A notch writes its move's E to the hundredth; that rounding is the notch's, not filament moved.
    ParseGCodeView(image, written);
    const double outAmount = outFilament.Read(notched ? g : written);
    if (followed && !finished && inAmount >= 0) {
      // Rewritten E values are rounded to five decimals, each by up to half of the last place.
      const double slack =
          1e-5 + 1e-12 * std::max({1.0, std::fabs(outFilament.Position()), std::fabs(inFilament.Position())});
      FUZZ_CHECK(outAmount >= -slack, "E never goes backwards where the input's did not");
    }
  }
  FUZZ_CHECK(j == outLines.size(), "nothing else is written");
  FUZZ_CHECK(boundaries == levels.BoundariesCrossed(), "the boundaries returned are those the moves reached");
  return 0;
}
