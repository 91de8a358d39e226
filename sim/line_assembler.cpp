// Command line framing of the virtual printer (see line_assembler.h).
#include "sim/line_assembler.h"

// Collects bytes in partial_ until CR or LF hands them over; the LF of a CR LF pair then finds it
// empty.
std::optional<std::string> LineAssembler::push(char c) {
  if (c == '\r' || c == '\n') {
    skipping_ = false;
    if (partial_.empty()) return std::nullopt;
    std::string line;
    line.swap(partial_);
    return line;
  }
  if (skipping_) return std::nullopt;
  if (c == ';') {
    skipping_ = true;
    return std::nullopt;
  }
  partial_.push_back(c);
  // The byte that fills the buffer is still kept.
  if (partial_.size() >= kMaxLineBytes) skipping_ = true;
  return std::nullopt;
}

void LineAssembler::clear() {
  partial_.clear();
  skipping_ = false;
}
