// Line input and output in big blocks; see line_stream.h.
#include "tools/line_stream.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr std::string_view kLineEnd = "\r\n";
// The line feed search reads whole 16-byte chunks.
constexpr size_t kChunkBytes = 16;
}  // namespace

// FindLineFeed may load up to 15 bytes past end_, so the block is allocated with this much room
// behind its data.
static_assert(kLinePaddingBytes >= kChunkBytes, "the block's padding holds a chunk");

// Next returns a line found inside one block as kWhole without checking its length. That keeps to
// the bound only while a block is no larger than the bound.
static_assert(kLineBlockBytes <= kLongLineBytes, "a line within one block is never over the bound");

LineReader::LineReader(std::istream& in, LineBuffers& buffers)
    : in_(in), block_(buffers.block), carry_(buffers.carry) {
  block_.resize(kLineBlockBytes + kLinePaddingBytes);
  carry_.clear();
}

// The size is taken before the padding is appended, so the zeros stay outside the view, and data()
// is read after it, because the append may move the string. Nothing may touch the carry until the
// next call of Next clears it.
std::string_view LineReader::HandOutCarry() {
  const size_t size = carry_.size();
  carry_.append(kLinePaddingBytes, '\0');
  clearCarry_ = true;
  return {carry_.data(), size};
}

size_t LineReader::FindLineFeed(size_t from) const {
#if defined(__SSE2__)
  // Lines are short: a search inline, chunk by chunk, beats a call to memchr for each of them.
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (size_t at = from; at < end_; at += kChunkBytes) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_.data() + at));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)));
    // Bytes past end_ may be left over from an earlier, fuller block. With end_ at 20, the chunk
    // at 16 covers 16 to 31; an old LF at 25 is found there, and min turns it into 20, meaning
    // none.
    if (found != 0) return std::min(at + static_cast<size_t>(__builtin_ctz(found)), end_);
  }
  return end_;
#else
  const void* found = std::memchr(block_.data() + from, '\n', end_ - from);
  return found == nullptr ? end_ : static_cast<size_t>(static_cast<const char*>(found) - block_.data());
#endif
}

size_t LineReader::FindCarriageReturn(size_t from) const {
  const void* found = std::memchr(block_.data() + from, '\r', end_ - from);
  return found == nullptr ? end_ : static_cast<size_t>(static_cast<const char*>(found) - block_.data());
}

// Overwrites the block, so it is called only when pos_ has reached end_. On failure all three
// positions stay 0 and atEnd_ stays set, so later calls of Next end up in the same branch without
// reading again.
bool LineReader::Refill() {
  pos_ = end_ = nextCr_ = 0;
  if (atEnd_) return false;
  std::streamsize got = 0;
  try {
    // Reading from the stream buffer directly bypasses the stream's own state handling, so the
    // flags are set by hand below.
    got = in_.rdbuf()->sgetn(block_.data(), static_cast<std::streamsize>(kLineBlockBytes));
  } catch (...) {
    atEnd_ = true;
    in_.setstate(std::ios_base::badbit);
    return false;
  }
  if (got <= 0) {
    atEnd_ = true;
    in_.setstate(std::ios_base::eofbit);
    return false;
  }
  end_ = static_cast<size_t>(got);
  // The CR that closed the previous block already ended its line; without this skip, its LF would
  // come out as an extra empty line.
  if (afterCr_ && block_[0] == '\n') pos_ = 1;
  afterCr_ = false;
  nextCr_ = FindCarriageReturn(pos_);
  return true;
}

// Lines inside one block are returned as views into it; only a line that crosses blocks is copied
// into the carry. passing_ remembers between calls that a kHead has been decided on, so the pieces
// that follow are returned uncollected until a line end or the end of input gives the kTail.
bool LineReader::Next(std::string_view& text, LinePart& part) {
  if (clearCarry_) {
    carry_.clear();
    clearCarry_ = false;
  }
  while (true) {
    if (pos_ == end_ && !Refill()) {
      // The last line may lack its ending; it is a line all the same.
      if (passing_) {
        passing_ = false;
        text = {};
        part = LinePart::kTail;
        return true;
      }
      if (carry_.empty()) return false;
      text = HandOutCarry();
      part = LinePart::kWhole;
      return true;
    }
    // The CR position is kept across calls, so a block without any CR is searched for one only
    // once, not again for each line.
    if (nextCr_ < pos_) nextCr_ = FindCarriageReturn(pos_);
    const char* begin = block_.data() + pos_;
    const size_t lineFeed = FindLineFeed(pos_);
    size_t length = lineFeed - pos_;
    size_t ending = lineFeed == end_ ? 0 : 1;
    if (nextCr_ < pos_ + length) {
      // A CR ends the line, alone or with the LF right after it.
      length = nextCr_ - pos_;
      ending = 1;
      // The byte after this CR is not read yet, so the line ends here and Refill drops an LF that
      // opens the next block.
      if (nextCr_ + 1 == end_) {
        afterCr_ = true;
      } else if (block_[nextCr_ + 1] == '\n') {
        ending = 2;
      }
    }
    const std::string_view piece(begin, length);
    if (ending == 0) {
      // No line end in the rest of the block.
      if (passing_) {
        pos_ = end_;
        text = piece;
        part = LinePart::kHead;
        return true;
      }
      // pos_ stays where it is, so the same bytes are seen again with passing_ set. With 1,000,000
      // bytes carried and 100,000 more in the block, the sum exceeds 1,048,576: the carry goes out
      // first, the 100,000 next.
      if (carry_.size() + length > kLongLineBytes) {
        passing_ = true;
        if (!carry_.empty()) {
          // The collected start goes first; the block's bytes follow on the next call.
          text = HandOutCarry();
          part = LinePart::kHead;
          return true;
        }
        continue;
      }
      carry_.append(piece);
      pos_ = end_;
      continue;
    }
    if (passing_) {
      passing_ = false;
      pos_ += length + ending;
      text = piece;
      part = LinePart::kTail;
      return true;
    }
    if (carry_.empty()) {
      pos_ += length + ending;
      text = piece;
      part = LinePart::kWhole;
      return true;
    }
    // The line end is known here, but the carry and this piece together exceed the bound. pos_ is
    // not advanced, so the next call finds the same line end and returns the piece as kTail.
    if (carry_.size() + length > kLongLineBytes) {
      passing_ = true;
      text = HandOutCarry();
      part = LinePart::kHead;
      return true;
    }
    pos_ += length + ending;
    carry_.append(piece);
    text = HandOutCarry();
    part = LinePart::kWhole;
    return true;
  }
}

LineWriter::LineWriter(std::ostream& out, LineBuffers& buffers) : out_(out), buffer_(buffers.output) {
  buffer_.resize(kLineBlockBytes);
}

void LineWriter::Line(std::string_view text) {
  const size_t size = text.size() + kLineEnd.size();
  // used_ never exceeds the buffer's size, so the subtraction cannot wrap. A line too big even for
  // the empty buffer is written directly, after the flush that keeps the output in order.
  if (size > buffer_.size() - used_) {
    Flush();
    if (size > buffer_.size()) {
      Put(text.data(), text.size());
      Put(kLineEnd.data(), kLineEnd.size());
      return;
    }
  }
  char* to = buffer_.data() + used_;
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  to[text.size()] = '\r';
  to[text.size() + 1] = '\n';
  used_ += size;
}

// Flushing first keeps the collected lines ahead of these bytes, which go out without being copied
// into the buffer.
void LineWriter::Bytes(std::string_view bytes) {
  Flush();
  Put(bytes.data(), bytes.size());
}

void LineWriter::EndLine() { Line({}); }

// Needed after the last line: no destructor flushes, so collected text would otherwise be lost.
void LineWriter::Finish() {
  Flush();
  if (!failed_ && out_.rdbuf()->pubsync() == -1) Fail();
}

// used_ is reset even after a failure, so later lines still fit and are dropped by Put.
void LineWriter::Flush() {
  Put(buffer_.data(), used_);
  used_ = 0;
}

// A short write or an exception counts as failure, and after the first one nothing more is
// written; the caller learns of it from Failed() or the stream's badbit.
void LineWriter::Put(const char* bytes, size_t size) {
  if (failed_ || size == 0) return;
  std::streamsize put = 0;
  try {
    put = out_.rdbuf()->sputn(bytes, static_cast<std::streamsize>(size));
  } catch (...) {
    put = -1;
  }
  if (put != static_cast<std::streamsize>(size)) Fail();
}

void LineWriter::Fail() {
  failed_ = true;
  out_.setstate(std::ios_base::badbit);
}
