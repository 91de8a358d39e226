// The commands a firmware obeys the moment their bytes arrive, before the line is checked or queued
// (Marlin's EMERGENCY_PARSER): M108 ends a heating wait, M112 halts the board, M876 S<digit> answers a
// host prompt. A byte-by-byte state machine, so a full command queue cannot hold them back; an
// optional "N<digits>" before the command is skipped and the checksum is never looked at. Plain C++.
#pragma once

#include <optional>

class EmergencyParser {
 public:
  enum class Command { M108, M112, M876 };
  struct Found {
    Command command;
    int choice = 0;  // M876: the digit after S
  };

  // Takes one received byte; at a line end, the command the line held, if any.
  std::optional<Found> feed(char c);

 private:
  enum class State {
    LineStart,
    Number,
    M,
    M1,
    M10,
    M108,
    M11,
    M112,
    M8,
    M87,
    M876,
    M876S,
    M876Choice,
    Ignore
  };

  State state_ = State::LineStart;
  int choice_ = 0;
};
