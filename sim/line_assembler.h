// Cuts the bytes a host writes into command lines as Marlin's serial reader does: CR or LF ends a
// line, empty lines are skipped, a ';' comment is left out up to the line end, and a line longer than
// the firmware's line buffer keeps only its first kMaxLineBytes bytes. Plain C++.
#pragma once

#include <optional>
#include <string>

class LineAssembler {
 public:
  // Marlin's MAX_CMD_SIZE of 96 less the terminating zero.
  static constexpr std::size_t kMaxLineBytes = 95;

  // Takes one byte; a line that it completes.
  std::optional<std::string> push(char c);
  // Forgets the line begun.
  void clear();

 private:
  std::string partial_;
  bool skipping_ = false;  // in a comment, or past the buffer's end
};
