// The chosen level of a printed tower and where its value is kept (module tower_choice); see
// tower_choice.h.
#include "tools/tower_choice.h"

#include <array>
#include <charconv>
#include <cmath>

#include "gcode/gcode.h"

namespace {

// Turns a height measured on a printed tower into a level number and tells where that level's
// value is kept. Two constant tables are searched by setting name. A kFirmwareHeld row serves both
// directions, the command FirmwareSettingCommand builds and the reply ReadFirmwareSetting parses,
// so its code and letter must suit both. kSlicerPlaces holds menu paths, looked up once aliases
// are resolved. The last two functions only round a value for keeping.
constexpr std::array<FirmwareHeldSetting, 5> kFirmwareHeld = {{
    {"pressure-advance", "M900", 'K', 3},
    {"input-shaping", "M593", 'F', 1},
    {"junction-deviation", "M205", 'J', 3},
    // The tower sets M204 S (printing and travel alike); what is kept is the printing acceleration.
    {"acceleration", "M204", 'P', 0},
    {"retraction", "M207", 'S', 2},
}};

// The array is copied out whole, so a row with fewer than three places would hand callers null
// strings.
struct SlicerPlaces {
  std::string_view name;
  std::array<SlicerSettingPlace, 3> places;
};

// "retraction" is listed here and in kFirmwareHeld, so both lookups find it.
const std::array<SlicerPlaces, 6> kSlicerPlaces = {{
    {"temperature",
     {{{"PrusaSlicer", "Filament Settings → Filament → Temperature → Nozzle"},
       {"OrcaSlicer", "Filament → Filament → Print temperature → Nozzle"},
       {"Cura", "Material → Printing Temperature"}}}},
    {"fan",
     {{{"PrusaSlicer", "Filament Settings → Cooling → Fan speed (Min/Max)"},
       {"OrcaSlicer", "Filament → Cooling → Part cooling fan → Fan speed"},
       {"Cura", "Cooling → Fan Speed"}}}},
    {"flow",
     {{{"PrusaSlicer", "Filament Settings → Filament → Extrusion multiplier"},
       {"OrcaSlicer", "Filament → Filament → Flow ratio"},
       {"Cura", "Material → Flow (в процентах)"}}}},
    {"speed",
     {{{"PrusaSlicer", "Print Settings → Speed (скорости печати)"},
       {"OrcaSlicer", "Process → Speed"},
       {"Cura", "Speed → Print Speed"}}}},
    {"retraction",
     {{{"PrusaSlicer", "Printer Settings → Extruder 1 → Retraction → Length"},
       {"OrcaSlicer", "Printer → Extruder 1 → Retraction → Length"},
       {"Cura", "Travel → Retraction Distance"}}}},
    {"max-volumetric-speed",
     {{{"PrusaSlicer", "Filament Settings → Advanced → Max volumetric speed"},
       {"OrcaSlicer", "Filament → Filament → Volumetric speed limitation → Max volumetric speed"},
       {"Cura", "такой настройки нет: ограничьте скорости печати (Speed) так, чтобы поток не превышал это значение"}}}},
}};

// Settings kept in the same places as another one: the name of that one.
struct SettingAlias {
  std::string_view name;
  std::string_view keptAs;
};
// Each keptAs must match a name in kSlicerPlaces exactly, or the lookup comes back empty.
constexpr std::array<SettingAlias, 2> kSettingAliases = {{
    {"flow-ratio", "flow"},
    {"retraction-length", "retraction"},
}};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The number at the start of `text` ("0.04", "-1", "40.00"), or none.
std::optional<double> LeadingNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no part of the number, so "0.02 S1" gives 0.02.
  // from_chars also accepts "inf" and "nan", hence the isfinite test.
  if (error != std::errc() || end == text.data() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The line's text after "echo:" and blanks.
std::string_view ReportBody(std::string_view line) {
  constexpr std::string_view kEcho = "echo:";
  // substr clamps its count, so a line shorter than the prefix simply fails to match.
  if (line.substr(0, kEcho.size()) == kEcho) line.remove_prefix(kEcho.size());
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return line;
}

}  // namespace

std::optional<int64_t> TowerLevelAtHeight(double heightMm, double levelHeightMm, int64_t levelCount) {
  // Written as !(x > 0) so that a NaN level height is refused too.
  if (!std::isfinite(heightMm) || !(levelHeightMm > 0) || levelCount < 1 || heightMm < 0) return std::nullopt;
  const double top = levelHeightMm * static_cast<double>(levelCount);
  if (heightMm > top) return std::nullopt;
  // Without this case the top of a tower of five 10 mm levels, 50 mm, would give level 6.
  if (heightMm == top) return levelCount;
  // With 10 mm levels, 23.4 gives floor(2.34) + 1 = 3, and the boundary 20 gives 3 as well.
  return static_cast<int64_t>(std::floor(heightMm / levelHeightMm)) + 1;
}

std::optional<int64_t> TowerLevelAtHeight(double heightMm, const std::vector<TLevelBand>& bands) {
  if (!std::isfinite(heightMm) || bands.empty()) return std::nullopt;
  // From the top down, so that a boundary shared by two levels goes to the upper one.
  for (size_t index = bands.size(); index-- > 0;) {
    const TLevelBand& band = bands[index];
    // Both ends count as inside: with bands 0-5 and 5-12, a height of 5 gives level 2, and so does
    // 12.
    if (heightMm >= band.bottomMm && heightMm <= band.topMm) return static_cast<int64_t>(index) + 1;
  }
  return std::nullopt;
}

const FirmwareHeldSetting* FindFirmwareHeldSetting(std::string_view settingName) {
  for (const FirmwareHeldSetting& setting : kFirmwareHeld) {
    // The pointer leads into the static table, so it stays valid and the caller must not free it.
    if (settingName == setting.name) return &setting;
  }
  return nullptr;
}

std::string FirmwareSettingCommand(const FirmwareHeldSetting& setting, double value) {
  // The code becomes a std::string first; adding a char to a const char* would move the pointer
  // instead.
  return std::string(setting.code) + ' ' + setting.letter + FormatGCodeDecimals(value, setting.decimals);
}

std::optional<double> ReadFirmwareSetting(const FirmwareHeldSetting& setting, std::string_view line) {
  std::string_view body = ReportBody(line);
  // M900 without parameters answers in words on a single-extruder printer.
  constexpr std::string_view kAdvance = "Advance K=";
  if (setting.letter == 'K' && body.substr(0, kAdvance.size()) == kAdvance) {
    return LeadingNumber(body.substr(kAdvance.size()));
  }
  const std::string_view code = setting.code;
  if (body.substr(0, code.size()) != code) return std::nullopt;
  body.remove_prefix(code.size());
  // "M2050" is not "M205".
  if (!body.empty() && !IsBlank(body.front())) return std::nullopt;
  // Starting at 1 keeps body[at - 1] in range, and the upper bound leaves at least one character
  // for the value. The blank before the letter ties the match to the start of a parameter: "
  // B20000.00 S0.00 T0.00 J0.02" gives 0.02 for 'J'.
  for (size_t at = 1; at + 1 < body.size(); ++at) {
    if (body[at] == setting.letter && IsBlank(body[at - 1])) {
      return LeadingNumber(body.substr(at + 1));
    }
  }
  return std::nullopt;
}

std::vector<SlicerSettingPlace> SlicerSettingPlaces(std::string_view settingName) {
  for (const SettingAlias& alias : kSettingAliases) {
    // settingName itself is replaced, so the table search below sees only the resolved name.
    if (alias.name == settingName) settingName = alias.keptAs;
  }
  for (const SlicerPlaces& entry : kSlicerPlaces) {
    if (entry.name == settingName) return {entry.places.begin(), entry.places.end()};
  }
  return {};
}

double NewFlowRatio(double printedRatio, double levelPercent) {
  // Ratio times percent is already in hundredths: 0.98 at 95 % is 93.1, rounded to 93, giving
  // 0.93.
  return std::round(printedRatio * levelPercent) / 100.0;
}

double SafeVolumetricSpeed(double levelMm3S) {
  // Dividing by 10 leaves the reduced speed in tenths for rounding: 12.3 becomes 110.7, then 111,
  // then 11.1. Rounding is to the nearest tenth, so the result can lie slightly above the exact
  // 11.07.
  return std::round(levelMm3S * (100 - kVolumetricSpeedMarginPercent) / 10.0) / 10.0;
}
