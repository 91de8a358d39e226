// What the tower targets share: a rewrite run over the fuzzer's bytes, the lines of its
// input and output as its line rules cut them, and the notch a move may take.
#pragma once

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "gcode/gcode.h"
#include "gcode/gcode_view.h"
#include "tools/line_stream.h"

// Reads the fuzzer's bytes in place.
class BytesIn : public std::streambuf {
 public:
  BytesIn(const char* data, size_t size) {
    char* begin = const_cast<char*>(data);  // only ever read
    setg(begin, begin, begin + size);
  }
};

// Writes into a string kept between runs.
class BytesOut : public std::streambuf {
 public:
  explicit BytesOut(std::string& text) : text_(text) { text_.clear(); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text_.append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) text_.push_back(static_cast<char>(c));
    return c;
  }

 private:
  std::string& text_;
};

// Runs `rewrite(in, out, buffers)` over the input in place, the output into `output`; returns the
// level boundaries it reached.
template <class Rewrite>
int64_t RunRewrite(std::string_view input, std::string& output, Rewrite&& rewrite) {
  static LineBuffers buffers;  // megabytes: allocated once, not per run
  BytesIn inBuffer(input.data(), input.size());
  BytesOut outBuffer(output);
  std::istream in(&inBuffer);
  std::ostream out(&outBuffer);
  const int64_t boundaries = rewrite(in, out, buffers);
  FUZZ_CHECK(!in.bad() && !out.bad(), "memory streams never fail");
  return boundaries;
}

// The input's lines as the rewriters cut them: at LF, CR LF or a lone CR; empty ones left out.
inline std::vector<std::string_view> InputLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// The output's lines, each ended by CR LF, none empty.
inline std::vector<std::string_view> OutputLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    FUZZ_CHECK(end != std::string_view::npos, "every output line ends in CR LF");
    const std::string_view line = text.substr(start, end - start);
    FUZZ_CHECK(!line.empty(), "no empty line is written");
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, "no line end inside a written line");
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// A value printed with hundredths reads back as `value`.
inline bool Near(double printed, double value) {
  return std::fabs(printed - value) <= 0.005 + std::fabs(value) * 1e-14;
}

// `out` is the notch of `move`: the same G1 move with X (and Y) 0.5 mm further, in plain decimals.
inline bool IsNotchOf(std::string_view out, const TGCode& move) {
  if (out.substr(0, 3) != "G1 " || out.find_first_not_of("G1 XYZEF-.0123456789") != std::string_view::npos) {
    return false;
  }
  TGCode notch;
  ParseGCodeView(out, notch);
  return notch.Code == "G1" && notch.HasX && notch.HasY == move.HasY && notch.HasZ == move.HasZ &&
         notch.HasE == move.HasE && notch.HasF == move.HasF && Near(notch.X, move.X + 0.5) &&
         (!move.HasY || Near(notch.Y, move.Y + 0.5)) && (!move.HasZ || Near(notch.Z, move.Z)) &&
         (!move.HasE || Near(notch.E, move.E)) && (!move.HasF || Near(notch.F, move.F));
}
