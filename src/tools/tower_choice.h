// After a tower is printed (module tower_choice): the level the user found best, found from the
// height measured on the print, and how its value is kept: the firmware holds some settings (sent,
// read back from the firmware's report, stored with M500), the slicer holds the others (the user
// enters them there). Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The level (1-based) of a tower of `levelCount` levels, each `levelHeightMm` high, that holds the
// height `heightMm` measured from the bed. A level starts where the tower's value changes: a height
// on a boundary belongs to the level above it; the top of the last level still belongs to it. None
// for a height below 0, above the tower or not a number.
std::optional<int64_t> TowerLevelAtHeight(double heightMm, double levelHeightMm, int64_t levelCount);

// The heights one level spans, for levels of differing heights (mm above the bed).
struct TLevelBand {
  double bottomMm = 0;
  double topMm = 0;
};
// The same for levels listed bottom first, each with its own band: a height on the boundary of two
// levels belongs to the upper one, the top of the last still to it. None below the first level's
// bottom, above the last one's top, between two bands or not a number.
std::optional<int64_t> TowerLevelAtHeight(double heightMm, const std::vector<TLevelBand>& bands);

// A setting the firmware holds, by the tower's setting name ("pressure-advance", ...).
struct FirmwareHeldSetting {
  const char* name;  // the tower's setting name
  const char* code;  // the command that sets and, without parameters, reports it: "M900"
  char letter;       // the parameter that carries the value: 'K'
  int decimals;      // how many places the firmware takes
};

// The firmware's own settings among the tower settings (pressure advance M900 K, input shaping
// M593 F, junction deviation M205 J, print acceleration M204 P, firmware retraction M207 S); null
// for a setting the slicer holds.
const FirmwareHeldSetting* FindFirmwareHeldSetting(std::string_view settingName);

// The command that sets the value: "M900 K0.04".
std::string FirmwareSettingCommand(const FirmwareHeldSetting& setting, double value);

// The value the firmware reports for the setting in one of its reply lines: the report of the
// command without parameters or of M503 ("echo:  M900 K0.04", "  M205 B20000.00 S0.00 T0.00 J0.02",
// "echo:Advance K=0.04"); for input shaping the first axis reported. None for any other line.
std::optional<double> ReadFirmwareSetting(const FirmwareHeldSetting& setting, std::string_view line);

// Where a slicer keeps a setting the slicer holds.
struct SlicerSettingPlace {
  const char* slicer;  // "PrusaSlicer"
  const char* where;   // the setting's place in that slicer's settings, as its window names it
};

// The places of the setting in PrusaSlicer, OrcaSlicer and Cura, in that order; empty for a setting
// the firmware holds or an unknown name. "temperature" names the temperature tower; "flow-ratio" is
// the flow ratio itself (kept where "flow" is), "retraction-length" the slicer's retraction length
// (kept where the tower's firmware retraction is kept by a slicer), "max-volumetric-speed" the
// filament's volumetric speed limit.
std::vector<SlicerSettingPlace> SlicerSettingPlaces(std::string_view settingName);

// The flow ratio to enter in the slicer after a flow tower: the ratio printed with, scaled by the
// chosen level's flow in percent (1.00 printed at a 95 % level gives 0.95), rounded to hundredths.
double NewFlowRatio(double printedRatio, double levelPercent);

// The volumetric speed to keep after a max-flow test: the chosen level's, less this margin, so that
// the filament is not printed right at the speed where it began to fail.
inline constexpr double kVolumetricSpeedMarginPercent = 10;
// The chosen level's speed (mm³/s) less the margin, rounded to tenths.
double SafeVolumetricSpeed(double levelMm3S);
