// One command line as the virtual printer's firmware reads it: line number, checksum and comment
// stripped, letters taken in either case. Plain C++.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

struct SimCommand {
  std::string text;  // the cleaned line, upper case, as quoted in "Unknown command"
  std::string lineNumber;  // the digits of a leading "N12", empty without one
  char letter = 0;   // 'G' or 'M'; 0 when the line does not begin with a command code
  int number = -1;

  bool has(char parameter) const { return present[Index(parameter)]; }
  // The parameter's number; 0 when it is absent or written without a number.
  double value(char parameter) const { return values[Index(parameter)]; }
  bool is(char l, int n) const { return letter == l && number == n; }

  std::array<bool, 26> present{};
  std::array<double, 26> values{};

 private:
  static std::size_t Index(char parameter) { return static_cast<std::size_t>(parameter - 'A'); }
};

// Nothing for a line that holds no command (empty, blank or only a comment).
std::optional<SimCommand> ReadSimCommand(std::string_view line);
