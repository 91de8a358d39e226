// Marlin repeats its busy line ("echo:busy: processing") every couple of seconds while a long command
// (G29, a PID tune) runs. A log shows a run of the same busy line as one line that counts them:
// "echo:busy: processing ×35". Plain C++.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True for a firmware busy line: "echo:busy: processing", "echo:busy: paused for user" (the lines the
// print sender takes for busy too).
bool IsBusyLine(std::string_view line);

// Follows the lines of a log one at a time and tells which of them only repeat the busy line before.
class TBusyRun {
 public:
  // Takes the next line of the log; true when it is the same busy line as the line just before it,
  // so it raises the count instead of adding a line.
  bool Repeats(std::string_view line);
  // Ends the run: the next line starts afresh.
  void End();
  // How many times the last line came in a row when it is a busy line (1 for a single one), else 0.
  std::size_t Count() const { return count_; }

 private:
  std::string line_;  // the busy line of the run; empty when the last line was none
  std::size_t count_ = 0;
};

// What follows the busy line of a run of `count` of them: nothing for a single one, " ×35" for 35.
// UTF-16, as the multiplication sign (U+00D7) has no place in code page 1251.
std::u16string BusyRunCount(std::size_t count);
