// Cuts the bytes received from the printer into lines (module connect's framing). A line ends at a
// line feed; one carriage return before it is dropped, so CR LF firmware is understood. Bytes after
// the last line feed are kept for the next call: a line that arrives in two pieces is one line.
// Plain C++.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TLineFramer {
 public:
  // A printer that never sends a line feed must not grow the carry without bound: beyond this,
  // the carried bytes are handed on as a line of their own.
  static constexpr size_t kMaxCarryBytes = 64 * 1024;

  // The lines completed by `bytes`, in order.
  std::vector<std::string> Push(std::string_view bytes);
  // Forgets the carried bytes (they belonged to a port that has been closed).
  void Reset();

 private:
  std::string TakeLine();

  std::string carry_;
  // The line handed on at the bound ended in CR: an LF arriving next completes its CR LF.
  bool skipLineFeed_ = false;
};
