// Command line framing of the virtual printer (see line_assembler.h).
#include "sim/line_assembler.h"

std::vector<std::string> LineAssembler::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!partial_.empty()) lines.push_back(std::move(partial_));
      partial_.clear();
    } else if (partial_.size() < kMaxLineBytes) {
      partial_.push_back(c);
    }
  }
  return lines;
}

void LineAssembler::clear() { partial_.clear(); }
