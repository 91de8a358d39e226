// The hot end's temperature answer ("ok T:209.5 /210.0 B:60.0 /60.0 @:0"): the measured temperature
// and the target it heats to. Plain C++.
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

// A line that answers a temperature query: its acknowledgement ("ok", "ok ...") or a line with the
// hot end's reading. Other lines (busy messages, errors) are no part of the answer.
bool AnswersTemperatureQuery(std::string_view line);
