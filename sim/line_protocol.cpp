// The line-number protocol (see line_protocol.h), after Marlin's GCodeQueue::get_serial_commands().
#include "sim/line_protocol.h"

#include <cstdlib>

namespace {

std::string_view SkipSpaces(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// strtol() over a view: the leading number, 0 when there is none. The line is at most a firmware line
// long, so a copy is cheap and always ends.
long LeadingNumber(std::string_view text) {
  return std::strtol(std::string(text).c_str(), nullptr, 10);
}

}  // namespace

std::int64_t LineNumberOf(std::string_view line) {
  line = SkipSpaces(line);
  return !line.empty() && line.front() == 'N' ? LeadingNumber(line.substr(1)) : -1;
}

LineProtocol::Outcome LineProtocol::check(std::string_view line) {
  line = SkipSpaces(line);
  if (line.empty() || line.front() != 'N') return {};
  const bool setsNumber = line.find("M110") != std::string_view::npos;
  std::string_view numberAt = line;
  if (setsNumber) {  // "N5 M110 N0": the number the line sets counts
    const std::size_t second = line.find('N', 4);
    if (second != std::string_view::npos) numberAt = line.substr(second);
  }
  const std::int64_t number = LeadingNumber(numberAt.substr(1));
  const auto refuse = [&](const char* what) {
    return Outcome{Verdict::Refused,
                   std::string("Error:") + what + ", Last Line: " + std::to_string(lastLine_)};
  };
  if (number != lastLine_ + 1 && !setsNumber) {
    if (number == lastLine_ || number == lastLine_ - 1) return {Verdict::Skipped, {}};
    return refuse("Line Number is not Last Line Number+1");
  }
  const std::size_t star = line.rfind('*');
  if (star == std::string_view::npos) return refuse("No Checksum with line number");
  std::uint8_t checksum = 0;
  for (const char c : line.substr(0, star))
    checksum = static_cast<std::uint8_t>(checksum ^ static_cast<std::uint8_t>(c));
  if (LeadingNumber(line.substr(star + 1)) != checksum) return refuse("checksum mismatch");
  lastLine_ = number;
  return {};
}
