/*
 * Picks single facts out of a printer's reply line without keeping state between calls. The two
 * temperature readers share one path that finds the field, takes the measured number and then an
 * optional target; the other readers match fixed texts. A line that doesn't fit gives an empty
 * result or false, so a caller can try one line on several readers. Returned views point into the
 * caller's line and live only as long as its characters.
 */
#include "gcode/printer_report.h"

#include <charconv>
#include <cmath>

namespace {

// The number at the start of `text` (after blanks); `text` is moved past it.
std::optional<double> TakeNumber(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", which are no temperatures. On failure the blanks are
  // already gone from `text`, but nothing else is.
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

// Where a heater's field ("T:", "B:") starts: at the line's start or after a blank, so "ET:" or a
// numbered extruder's "T0:" is not taken for the hot end's.
std::string_view::size_type HeaterField(std::string_view line, std::string_view key) {
  // In "ET:80 T:209" the match at 1 follows an "E", so the search resumes at 2 and returns 6.
  for (auto at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
    if (at == 0 || line[at - 1] == ' ') return at;
  }
  return std::string_view::npos;
}

std::optional<THotEndReading> ReadHeaterReport(std::string_view line, std::string_view key) {
  const auto field = HeaterField(line, key);
  if (field == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(field + key.size());
  const std::optional<double> measured = TakeNumber(rest);
  if (!measured) return std::nullopt;
  THotEndReading reading{*measured, std::nullopt};
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
    const std::optional<double> target = TakeNumber(rest);
    // A missing, unreadable or zero target leaves the measured value valid on its own.
    if (target && *target > 0) reading.TargetC = target;
  }
  return reading;
}

}  // namespace

std::optional<THotEndReading> ReadHotEndReport(std::string_view line) {
  return ReadHeaterReport(line, "T:");
}

std::optional<THotEndReading> ReadBedReport(std::string_view line) {
  return ReadHeaterReport(line, "B:");
}

bool IsAcknowledgement(std::string_view line) {
  // The blank after "ok" keeps longer words that begin with these letters from counting.
  return line == "ok" || line.starts_with("ok ");
}

std::optional<std::string_view> ReadUnknownCommand(std::string_view line) {
  constexpr std::string_view kRefusal = "Unknown command: \"";
  const auto at = line.find(kRefusal);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view command = line.substr(at + kRefusal.size());
  // Without a blank or closing quote the search gives npos, and substr then takes the whole rest
  // as the code.
  const std::string_view code = command.substr(0, command.find_first_of(" \""));
  if (code.empty()) return std::nullopt;
  return code;
}

std::optional<bool> ReadFirmwareCapability(std::string_view line, std::string_view name) {
  constexpr std::string_view kCap = "Cap:";
  if (!line.starts_with(kCap)) return std::nullopt;
  line.remove_prefix(kCap.size());
  // The colon must follow at once, so a name that is only the beginning of a longer capability
  // doesn't match.
  if (!line.starts_with(name) || line.substr(name.size(), 1) != ":") return std::nullopt;
  const std::string_view flag = line.substr(name.size() + 1);
  if (flag == "1") return true;
  if (flag == "0") return false;
  return std::nullopt;
}
