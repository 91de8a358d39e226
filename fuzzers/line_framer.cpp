// Framing of printer bytes into lines: the same lines however the input is cut into reads, as
// long as no line outgrows the carry bound; past the bound, no byte is lost or invented.
// The first few bytes 1 to 3 of the fuzzer's input stand for runs of about the bound's length, so
// lines at the bound (CR LF split across reads there) are reached from small inputs.
#include "link/line_framer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace {

// Bytes 1, 2 and 3 mark runs one byte short of the bound, as long as the bound and one byte past
// it. A few such runs reach the bound; more would only make the runs slow.
constexpr char kFirstRunMark = '\x01';
constexpr char kLastRunMark = '\x03';
constexpr int kMaxLongRuns = 3;

std::string WithoutLineEnds(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != '\r' && c != '\n') kept.push_back(c);
  }
  return kept;
}

// The framed lines, the input read in pieces chosen by `cuts`.
std::vector<std::string> Frame(std::string_view input, FuzzedDataProvider& cuts) {
  TLineFramer framer;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < input.size()) {
    // Once the cuts are used up, the rest comes in one read.
    size_t length = cuts.remaining_bytes() == 0 ? input.size() - pos
                                                : cuts.ConsumeIntegralInRange<size_t>(1, input.size() - pos);
    // Reads that end right after a CR are where a CR LF is torn apart.
    const size_t cr = input.find('\r', pos);
    if (cr != std::string_view::npos && cuts.ConsumeBool()) length = cr + 1 - pos;
    for (std::string& line : framer.Push(input.substr(pos, length))) lines.push_back(std::move(line));
    pos += length;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string compact = provider.ConsumeRandomLengthString(4096);
  static std::string input;
  input.clear();
  int longRuns = 0;
  for (const char c : compact) {
    if (c >= kFirstRunMark && c <= kLastRunMark && longRuns < kMaxLongRuns) {
      ++longRuns;
      input.append(TLineFramer::kMaxCarryBytes - 2 + static_cast<size_t>(c), 'a');
    } else {
      input.push_back(c);
    }
  }

  TLineFramer oneRead;
  const std::vector<std::string> whole = oneRead.Push(input);
  const std::vector<std::string> pieces = Frame(input, provider);

  // The lines of the input cut at each LF, with one CR before it dropped; the carry is what follows
  // the last LF.
  bool fits = true;
  size_t start = 0;
  for (size_t lf = input.find('\n'); lf != std::string::npos; lf = input.find('\n', start)) {
    size_t length = lf - start;
    if (length > 0 && input[lf - 1] == '\r') --length;
    fits = fits && length <= TLineFramer::kMaxCarryBytes;
    start = lf + 1;
  }
  const bool tailFits = input.size() - start <= TLineFramer::kMaxCarryBytes;
  if (fits && tailFits) {
    FUZZ_CHECK(whole == pieces, "lines within the bound are the same however the input is cut");
  }

  std::string framed;
  for (const std::string& line : pieces) framed += WithoutLineEnds(line);
  // Bytes still carried at the end are not lines yet: the framed text is a prefix of the input.
  FUZZ_CHECK(WithoutLineEnds(input).compare(0, framed.size(), framed) == 0,
             "framing loses, reorders or invents no byte");
  for (const std::string& line : pieces) {
    FUZZ_CHECK(line.find('\n') == std::string::npos, "a line holds no line feed");
  }
  return 0;
}
