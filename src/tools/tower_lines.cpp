// Line rules shared by the tower rewriters; see tower_lines.h.
#include "tools/tower_lines.h"

namespace {

// The notch: the move goes this much further in X (and in Y when it has Y).
constexpr double kNotchOffsetMm = 0.5;

// A notch value that FormatGCodeNumber writes in plain decimals.
bool PlainNumber(std::string_view text) {
  return text.find_first_not_of("-.0123456789") == std::string_view::npos;
}

bool Append(std::string& text, std::string_view letter, bool present, double value) {
  if (!present) return true;
  const std::string number = FormatGCodeNumber(value);
  text.append(letter).append(number);
  return PlainNumber(number);
}

}  // namespace

bool NotchMove(const TGCode& move, std::string& text) {
  text.assign("G1");
  return Append(text, " Z", move.HasZ, move.Z) && Append(text, " X", true, move.X + kNotchOffsetMm) &&
         Append(text, " Y", move.HasY, move.Y + kNotchOffsetMm) && Append(text, " E", move.HasE, move.E) &&
         Append(text, " F", move.HasF, move.F);
}

std::string InsertBeforeExtension(const std::string& path, const std::string& suffix) {
  const size_t lastSeparator = path.find_last_of("/\\");
  const size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  const size_t dot = path.find_last_of('.');
  const size_t insertAt = dot != std::string::npos && dot >= nameStart ? dot : path.size();
  std::string output = path;
  output.insert(insertAt, suffix);
  return output;
}
