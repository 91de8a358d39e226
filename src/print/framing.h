// Line framing of a numbered G-code stream as Marlin checks it: "N<n> <command>*<checksum>", the
// checksum being the XOR of every byte before '*'. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Marlin keeps a line in MAX_CMD_SIZE (96) bytes with its terminating zero: a longer line is cut and
// then fails its checksum for ever.
inline constexpr std::size_t kMaxFramedLineBytes = 95;
// Line numbers are framed with at most this many digits ("N4294967295 "): a command that fits with
// them fits with any number the stream can reach, so it is checked once, before the print starts.
inline constexpr std::size_t kMaxLineNumberDigits = 10;
// "N" + number + " " + command + "*" + three checksum digits.
inline constexpr std::size_t kMaxCommandBytes = kMaxFramedLineBytes - (1 + kMaxLineNumberDigits + 1 + 1 + 3);

uint8_t LineChecksum(std::string_view bytes);

// Writes "N<number> <command>*<checksum>" into `out` (its capacity is reused).
void FrameLine(uint64_t number, std::string_view command, std::string& out);

// A framed line read back: the number, the command and whether the checksum matches.
struct TFramedLine {
  uint64_t number = 0;
  std::string_view command;
  bool checksumMatches = false;
};
// False when `line` is not of the form "N<digits> <command>*<digits>".
bool ParseFramedLine(std::string_view line, TFramedLine& parsed);

// The command of a file line: everything from ';' on and the blanks around it removed. Empty for a
// blank or comment-only line.
std::string_view StripCommand(std::string_view line);
