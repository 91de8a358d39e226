// The transcript of the virtual printer (--log FILE): every line received and sent, one per line,
// as "<seconds since start> <mark> <text>" with the mark "<" for received, ">" for sent, "=" for a
// numbered line that has run ("= N12 G1 X5") and "*" for what happened to the port, a received byte
// or a reply (opened, closed, bytes lost, an "ok" dropped).
#pragma once

#include <fstream>
#include <string>
#include <string_view>

class Transcript {
 public:
  // An empty path keeps no transcript. Throws std::runtime_error when the file cannot be created.
  explicit Transcript(const std::string& path);

  void received(std::string_view line, double seconds) { write('<', line, seconds); }
  void sent(std::string_view line, double seconds) { write('>', line, seconds); }
  void executed(std::string_view line, double seconds) { write('=', line, seconds); }
  void note(std::string_view text, double seconds) { write('*', text, seconds); }

 private:
  void write(char mark, std::string_view text, double seconds);

  std::ofstream file_;
};
