// Line input and output of the file rewriters: big blocks through a stream buffer, lines as views
// into them. A line ends at LF, CR LF or a lone CR. A line longer than the bound is handed on in
// pieces, so no file, however it is built, is held in memory. Plain C++.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Input is read in blocks of this size.
inline constexpr size_t kLineBlockBytes = size_t{1} << 20;
// A line of more bytes than this is not collected: it comes in pieces (LinePart::kHead, then kTail).
inline constexpr size_t kLongLineBytes = size_t{1} << 20;
// Readable bytes (of no meaning) after every non-empty text LineReader::Next returns, so a caller
// may scan a line in whole 16-byte chunks.
inline constexpr size_t kLinePaddingBytes = 16;

// How a text from LineReader::Next stands in its line.
enum class LinePart {
  kWhole,  // a complete line, without its ending
  kHead,   // a piece of a line over kLongLineBytes; more of it follows
  kTail,   // the last piece of such a line (possibly empty)
};

// Memory of a reader and a writer, kept by callers that rewrite many inputs in a row (allocating a
// few MiB per run is what makes them slow under AddressSanitizer).
struct LineBuffers {
  std::vector<char> block;
  std::string carry;  // a line that spans blocks, up to kLongLineBytes
  std::vector<char> output;
};

class LineReader {
 public:
  LineReader(std::istream& in, LineBuffers& buffers);

  // The next line or piece; false at the end of the input or on a read failure (which sets badbit
  // on the stream). A view stays valid until the next call; kLinePaddingBytes follow it.
  bool Next(std::string_view& text, LinePart& part);

 private:
  bool Refill();
  // The carry as a text, padded; it is emptied on the next call.
  std::string_view HandOutCarry();
  // The first LF (CR) at or after `from` in the block, or end_ when there is none.
  size_t FindLineFeed(size_t from) const;
  size_t FindCarriageReturn(size_t from) const;

  std::istream& in_;
  std::vector<char>& block_;
  std::string& carry_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t nextCr_ = 0;          // the first CR at or after pos_, or end_ when there is none
  bool atEnd_ = false;
  bool afterCr_ = false;       // the last line ended in CR at a block's end: an LF next belongs to it
  bool passing_ = false;       // inside a line over the bound
  bool clearCarry_ = false;    // the carry was handed out; it is emptied on the next call
};

// Collects output in a big buffer and hands it to the stream buffer in large writes.
class LineWriter {
 public:
  LineWriter(std::ostream& out, LineBuffers& buffers);

  bool Failed() const { return failed_; }
  // The text followed by CR LF.
  void Line(std::string_view text);
  // Bytes of a line written in pieces; EndLine() then ends it.
  void Bytes(std::string_view bytes);
  void EndLine();
  // Hands everything collected to the stream buffer and asks it to write through.
  void Finish();

 private:
  void Flush();
  void Put(const char* bytes, size_t size);
  void Fail();

  std::ostream& out_;
  std::vector<char>& buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};
