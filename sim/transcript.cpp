// The transcript of the virtual printer (see transcript.h).
#include "sim/transcript.h"

#include <cstdio>
#include <stdexcept>

Transcript::Transcript(const std::string& path) {
  if (path.empty()) return;
  file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_) throw std::runtime_error("cannot write the transcript " + path);
}

void Transcript::write(char mark, std::string_view text, double seconds) {
  if (!file_.is_open()) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10.3f %c ", seconds, mark);
  // Flushed line by line, so the transcript can be read while the printer runs.
  file_ << stamp << text << std::endl;
}
