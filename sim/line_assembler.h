// Cuts the bytes a host writes into command lines. CR, LF or both end a line; empty lines are
// skipped; a line longer than the firmware's buffer keeps only its beginning. Plain C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class LineAssembler {
 public:
  static constexpr std::size_t kMaxLineBytes = 256;

  std::vector<std::string> feed(std::string_view bytes);
  void clear();

 private:
  std::string partial_;
};
