// Commands acted on at arrival (see emergency_parser.h), after Marlin's e_parser.h.
#include "sim/emergency_parser.h"

namespace {

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<EmergencyParser::Found> EmergencyParser::feed(char c) {
  if (IsLineEnd(c)) {
    std::optional<Found> found;
    if (state_ == State::M108) found = Found{Command::M108};
    if (state_ == State::M112) found = Found{Command::M112};
    if (state_ == State::M876Choice) found = Found{Command::M876, choice_};
    state_ = State::LineStart;
    return found;
  }
  // Each state names what has been read; the next byte either continues a command or ends the search.
  const auto next = [&](char expected, State then) { state_ = c == expected ? then : State::Ignore; };
  switch (state_) {
    case State::LineStart:
      if (c == 'N')
        state_ = State::Number;
      else if (c == 'M')
        state_ = State::M;
      else if (c != ' ')
        state_ = State::Ignore;
      break;
    case State::Number:
      if (c == 'M')
        state_ = State::M;
      else if (!IsDigit(c) && c != '-' && c != ' ')
        state_ = State::Ignore;
      break;
    case State::M:
      if (c == '1')
        state_ = State::M1;
      else if (c == '8')
        state_ = State::M8;
      else if (c != ' ')
        state_ = State::Ignore;
      break;
    case State::M1:
      if (c == '0')
        state_ = State::M10;
      else if (c == '1')
        state_ = State::M11;
      else
        state_ = State::Ignore;
      break;
    case State::M10:
      next('8', State::M108);
      break;
    case State::M11:
      next('2', State::M112);
      break;
    case State::M8:
      next('7', State::M87);
      break;
    case State::M87:
      next('6', State::M876);
      break;
    case State::M876:
      if (c == 'S')
        state_ = State::M876S;
      else if (c != ' ')
        state_ = State::Ignore;
      break;
    case State::M876S:
      if (IsDigit(c)) {
        choice_ = c - '0';
        state_ = State::M876Choice;
      } else if (c != ' ') {
        state_ = State::Ignore;
      }
      break;
    // A complete command waits for its line end; what follows it on the line does not matter.
    case State::M108:
    case State::M112:
    case State::M876Choice:
    case State::Ignore:
      break;
  }
  return std::nullopt;
}
