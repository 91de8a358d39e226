// Line framing of received bytes; see line_framer.h.
#include "link/line_framer.h"

std::vector<std::string> TLineFramer::Push(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lineFeed = bytes.find('\n'); lineFeed != std::string_view::npos;
       lineFeed = bytes.find('\n', start)) {
    carry_.append(bytes.substr(start, lineFeed - start));
    lines.push_back(TakeLine());
    start = lineFeed + 1;
  }
  carry_.append(bytes.substr(start));
  if (carry_.size() > kMaxCarryBytes) lines.push_back(TakeLine());
  return lines;
}

void TLineFramer::Reset() { carry_.clear(); }

std::string TLineFramer::TakeLine() {
  std::string line = std::move(carry_);
  carry_.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
