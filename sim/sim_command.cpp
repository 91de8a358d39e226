// Reading one command line for the virtual printer (see sim_command.h).
#include "sim/sim_command.h"

#include <cctype>
#include <charconv>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// In front only blanks go, as the firmware skips them: any other character there (a corrupted line
// end, say) stands where the command letter must be, and the line is an unknown command.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "N12 G1 X5*71" (a numbered line with its checksum, as some hosts send) becomes "G1 X5", and
// lineNumber "12".
std::string_view StripLineNumber(std::string_view s, std::string& lineNumber) {
  if (s.size() < 2 || s[0] != 'N' || !IsDigit(s[1])) return s;
  std::size_t i = 1;
  while (i < s.size() && IsDigit(s[i])) ++i;
  lineNumber = std::string(s.substr(1, i - 1));
  s.remove_prefix(i);
  const std::size_t star = s.rfind('*');
  if (star != std::string_view::npos) s = s.substr(0, star);
  return Trim(s);
}

double ReadNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0.0;
}

}  // namespace

std::optional<SimCommand> ReadSimCommand(std::string_view line) {
  // Only a capital N numbers a line, as in the firmware: "n5 G1 X10" is an unknown command.
  const std::string_view trimmed = Trim(line);
  const bool numbered = !trimmed.empty() && trimmed.front() == 'N';
  std::string upper(line.substr(0, line.find(';')));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SimCommand command;
  const std::string_view body = numbered ? StripLineNumber(Trim(upper), command.lineNumber) : Trim(upper);
  if (body.empty()) return std::nullopt;
  command.text = std::string(body);
  std::size_t i = 0;
  if ((body[0] == 'G' || body[0] == 'M') && body.size() > 1 && IsDigit(body[1])) {
    command.letter = body[0];
    i = 1;
    const auto [ptr, ec] = std::from_chars(body.data() + 1, body.data() + body.size(), command.number);
    if (ec != std::errc()) return command;  // a code too long to be real: an unknown command
    i = static_cast<std::size_t>(ptr - body.data());
  }
  while (i < body.size()) {
    const char c = body[i++];
    if (!IsUpper(c)) continue;
    const std::size_t start = i;
    while (i < body.size() && (IsDigit(body[i]) || body[i] == '.' || body[i] == '-' || body[i] == '+')) ++i;
    const std::size_t index = static_cast<std::size_t>(c - 'A');
    if (command.present[index]) continue;  // the first occurrence counts
    command.present[index] = true;
    command.values[index] = ReadNumber(body.substr(start, i - start));
  }
  return command;
}
