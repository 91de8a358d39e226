// The line-number protocol of a host's stream, as Marlin checks each line it reads: a line that begins
// with "N<n>" must carry the next number and a checksum "*<cs>" (the XOR of every byte before the '*').
// A line that fails is refused with the firmware's error text; the firmware then asks for the line
// after the last good one. A line numbered as the last good one or the one before is a copy already in
// transit when a resend was asked for, and is skipped without a word. "M110 N<k>" in a numbered line
// sets the number at once; M110 run from the queue sets it with setLastLine(). Unnumbered lines pass
// unchecked. Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class LineProtocol {
 public:
  enum class Verdict { Accepted, Skipped, Refused };
  struct Outcome {
    Verdict verdict = Verdict::Accepted;
    std::string error;  // Refused: "Error:checksum mismatch, Last Line: 12"
  };

  Outcome check(std::string_view line);
  std::int64_t lastLine() const { return lastLine_; }
  void setLastLine(std::int64_t line) { lastLine_ = line; }

 private:
  std::int64_t lastLine_ = 0;
};

// The number of a line that begins with "N<digits>" (after spaces); -1 for an unnumbered line.
std::int64_t LineNumberOf(std::string_view line);
