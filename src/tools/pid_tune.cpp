/*
 * Builds the G-code text that starts a heater tuning, applies or queries its PID values and turns
 * the heater off, and reads values back from the printer's replies. The heater argument picks the
 * command in each builder and the expected code in ReadPidSettings. TPidTuneReader is fed line by
 * line and moves once from Running to Finished or Failed; it has no reset, so each tuning needs a
 * new reader. Its Result applies the same PidValuesUsable check that callers can use on other
 * values.
 */
#include "tools/pid_tune.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "gcode/gcode.h"

namespace {

bool Contains(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

// The number right after `key` in `line` (blanks skipped), if the key is there and a number follows.
std::optional<double> NumberAfter(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // Text after the number is ignored, so "12.96 ok" gives 12.96. from_chars also accepts "inf" and
  // "nan", which the last test turns away.
  if (error != std::errc() || end == rest.data() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string_view SettingsCode(TPidHeater heater) {
  return heater == TPidHeater::Bed ? "M304" : "M301";
}

// The firmware's words that end a tuning without a result, as they appear in its lines.
constexpr std::array<std::string_view, 5> kFailureWords{"PID Autotune failed!", "Heating failed",
                                                        "Thermal Runaway", "Printer halted", "Error:"};

}  // namespace

TPidLimits PidTargetLimits(TPidHeater heater) {
  return heater == TPidHeater::Bed ? TPidLimits{40, 110} : TPidLimits{150, 300};
}

std::string PidTuneCommand(TPidHeater heater, int targetC, int cycles) {
  return std::string("M303 E") + (heater == TPidHeater::Bed ? "-1" : "0") + " S" + std::to_string(targetC) +
         " C" + std::to_string(cycles);
}

std::string PidApplyCommand(TPidHeater heater, const TPidValues& values) {
  return std::string(SettingsCode(heater)) + " P" + FormatGCodeNumber(values.Kp) + " I" +
         FormatGCodeNumber(values.Ki) + " D" + FormatGCodeNumber(values.Kd);
}

std::string PidQueryCommand(TPidHeater heater) {
  return std::string(SettingsCode(heater));
}

std::string HeaterOffCommand(TPidHeater heater) {
  return heater == TPidHeater::Bed ? "M140 S0" : "M104 S0";
}

std::optional<TPidValues> ReadPidSettings(std::string_view line, TPidHeater heater) {
  if (line.starts_with("echo:")) line.remove_prefix(5);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (!line.starts_with(SettingsCode(heater))) return std::nullopt;
  line.remove_prefix(SettingsCode(heater).size());
  if (line.empty() || line.front() != ' ') return std::nullopt;  // "M3010" is another command
  // The blank checked above is still at the front of the line, because " P" needs it to match the
  // first parameter.
  const auto kp = NumberAfter(line, " P");
  const auto ki = NumberAfter(line, " I");
  const auto kd = NumberAfter(line, " D");
  if (!kp || !ki || !kd) return std::nullopt;
  return TPidValues{*kp, *ki, *kd};
}

bool PidValuesUsable(const TPidValues& values) {
  const bool finite = std::isfinite(values.Kp) && std::isfinite(values.Ki) && std::isfinite(values.Kd);
  return finite && values.Kp > 0 && values.Ki >= 0 && values.Kd > 0;
}

// The order of the checks matters: cycles are counted before anything can return, since a "bias:"
// may share its line with a failure, and a failure wins over any values on the same line. Once the
// state has left Running, further lines change nothing.
void TPidTuneReader::Feed(std::string_view line) {
  if (state_ != TState::Running) return;
  for (auto at = line.find("bias:"); at != std::string_view::npos; at = line.find("bias:", at + 1)) ++cycles_;
  // The failure text starts at the first of the words; "Error:Heating failed, …" keeps its "Error:".
  auto failureAt = std::string_view::npos;
  // npos is the largest value, so an absent word never wins the minimum. In "Error:Heating failed"
  // the words are found at 0 and 6, and the text is kept from 0.
  for (const std::string_view word : kFailureWords) failureAt = std::min(failureAt, line.find(word));
  if (failureAt != std::string_view::npos) {
    Fail(std::string(line.substr(failureAt)));
    return;
  }
  if (Contains(line, "Unknown command") && Contains(line, "M303")) {
    Fail(std::string(line.substr(line.find("Unknown command"))));
    return;
  }
  if (Contains(line, "Kp:")) {
    const auto kp = NumberAfter(line, "Kp:");
    const auto ki = NumberAfter(line, "Ki:");
    const auto kd = NumberAfter(line, "Kd:");
    // Each complete line replaces the one before, so the last one counts; an incomplete line
    // leaves the earlier values in place.
    if (kp && ki && kd) lastKpLine_ = TPidValues{*kp, *ki, *kd};
  }
  if (Contains(line, "#define DEFAULT_")) {
    ReadDefine(line);
    return;
  }
  // The "#define" lines follow the finishing message at once; whatever comes next ends the report.
  if (finishedText_) {
    state_ = TState::Finished;
    return;
  }
  if (Contains(line, "PID Autotune finished!")) finishedText_ = true;
}

void TPidTuneReader::ReadDefine(std::string_view line) {
  // "#define DEFAULT_Kp 10.04", for the bed "#define DEFAULT_bedKp 10.04".
  static constexpr std::array<std::string_view, 3> kNames{"Kp ", "Ki ", "Kd "};
  // 16 is the length of "#define DEFAULT_". What remains is "Kp 10.04" or "bedKp 10.04", and
  // searching for "Kp " finds the name in both.
  std::string_view name = line.substr(line.find("#define DEFAULT_") + 16);
  for (std::size_t index = 0; index < kNames.size(); ++index) {
    const auto at = name.find(kNames[index]);
    if (at == std::string_view::npos) continue;
    const auto value = NumberAfter(name.substr(at), kNames[index]);
    if (!value) return;
    (index == 0 ? defines_.Kp : index == 1 ? defines_.Ki : defines_.Kd) = *value;
    // Kp, Ki and Kd set bits 1, 2 and 4, so the report is complete at 7 whatever their order, and
    // a repeated define does not count twice.
    definesSeen_ |= 1 << index;
  }
  if (definesSeen_ == 0b111) state_ = TState::Finished;
}

void TPidTuneReader::Fail(std::string text) {
  state_ = TState::Failed;
  failure_ = std::move(text);
}

// Defines are used only when all three were read, never mixed with values of a "Kp:" line. Nothing
// is returned for unusable values even though the state is Finished, so callers must check both.
std::optional<TPidValues> TPidTuneReader::Result() const {
  if (state_ != TState::Finished) return std::nullopt;
  const std::optional<TPidValues> values = definesSeen_ == 0b111 ? std::optional(defines_) : lastKpLine_;
  if (!values || !PidValuesUsable(*values)) return std::nullopt;
  return values;
}
