/*
 * Builds and reads back numbered, checksummed G-code lines, and cuts file lines down to the bare
 * command that goes into such a frame. Writing and reading share one checksum function, taken over
 * everything before the star.
 */
#include "print/framing.h"

#include <charconv>

uint8_t LineChecksum(std::string_view bytes) {
  uint8_t sum = 0;
  for (const char c : bytes) sum ^= static_cast<uint8_t>(c);
  return sum;
}

void FrameLine(uint64_t number, std::string_view command, std::string& out) {
  char digits[24];
  out.assign(1, 'N');
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
  out.push_back(' ');
  out.append(command);
  // The checksum covers what `out` holds so far, so it is taken before the star is appended: "N0
  // M110 N0" gives 125, hence "N0 M110 N0*125".
  const auto sum = std::to_chars(digits, digits + sizeof digits, LineChecksum(out));
  out.push_back('*');
  out.append(digits, sum.ptr);
}

bool ParseFramedLine(std::string_view line, TFramedLine& parsed) {
  if (line.size() < 4 || line.front() != 'N') return false;
  // The last star separates the checksum, so a command may contain stars itself.
  const size_t star = line.rfind('*');
  if (star == std::string_view::npos) return false;
  const char* begin = line.data() + 1;
  const auto number = std::from_chars(begin, line.data() + star, parsed.number);
  if (number.ec != std::errc() || number.ptr == begin || *number.ptr != ' ') return false;
  unsigned sum = 0;
  const char* sumBegin = line.data() + star + 1;
  const auto sumEnd = std::from_chars(sumBegin, line.data() + line.size(), sum);
  // The checksum digits must run to the very end of the line; trailing blanks or a line end make
  // the parse fail.
  if (sumEnd.ec != std::errc() || sumEnd.ptr != line.data() + line.size() || sumEnd.ptr == sumBegin)
    return false;
  const size_t commandAt = static_cast<size_t>(number.ptr - line.data()) + 1;
  // A view into `line`, valid only as long as the caller's text.
  parsed.command = line.substr(commandAt, star - commandAt);
  parsed.checksumMatches = sum == LineChecksum(line.substr(0, star));
  return true;
}

std::string_view StripCommand(std::string_view line) {
  const size_t comment = line.find(';');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}
