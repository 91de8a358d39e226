// Line framing of received bytes; see line_framer.h.
#include "link/line_framer.h"

std::vector<std::string> TLineFramer::Push(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The LF of a CR LF whose CR ended the line handed on at the bound.
  if (skipLineFeed_ && !bytes.empty()) {
    if (bytes.front() == '\n') start = 1;
    skipLineFeed_ = false;
  }
  for (size_t lineFeed = bytes.find('\n', start); lineFeed != std::string_view::npos;
       lineFeed = bytes.find('\n', start)) {
    carry_.append(bytes.substr(start, lineFeed - start));
    lines.push_back(TakeLine());
    start = lineFeed + 1;
  }
  carry_.append(bytes.substr(start));
  if (carry_.size() > kMaxCarryBytes) {
    skipLineFeed_ = carry_.back() == '\r';
    lines.push_back(TakeLine());
  }
  return lines;
}

void TLineFramer::Reset() {
  carry_.clear();
  skipLineFeed_ = false;
}

std::string TLineFramer::TakeLine() {
  std::string line = std::move(carry_);
  carry_.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
