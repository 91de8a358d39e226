// Reading the printer's reply lines: the acknowledgement of a command, the hot end's temperature
// report ("ok T:209.5 /210.0 B:60.0 /60.0 @:0") with its measured temperature and the target it heats
// to, and the refusal of a command the firmware lacks. Plain C++.
#pragma once

#include <optional>
#include <string_view>

struct THotEndReading {
  double MeasuredC = 0;
  // The target the firmware reports after "/"; none while the heater is off (target 0) or when the
  // firmware reports no target.
  std::optional<double> TargetC;
};

// The hot-end reading of a line, from its "T:" field; none when the line holds no such field.
std::optional<THotEndReading> ReadHotEndReport(std::string_view line);
// The heated bed's reading, from the "B:" field of the same reports, in the same form.
std::optional<THotEndReading> ReadBedReport(std::string_view line);

// "ok" alone or followed by details ("ok T:210.0 /210.0", "ok N12 P15 B3"): the printer acknowledges
// the oldest command it has not acknowledged yet.
bool IsAcknowledgement(std::string_view line);

// The code of the command a firmware refuses as unknown: "echo:Unknown command: \"M900 K0\"" gives
// "M900"; none for any other line.
std::optional<std::string_view> ReadUnknownCommand(std::string_view line);

// A capability of the firmware's M115 report: "Cap:EEPROM:1" gives true for "EEPROM", "Cap:EEPROM:0"
// false; none for any other line.
std::optional<bool> ReadFirmwareCapability(std::string_view line, std::string_view name);
