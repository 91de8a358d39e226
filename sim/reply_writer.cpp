// Non-blocking reply output of the virtual printer (see reply_writer.h).
#include "sim/reply_writer.h"

#include "sim/pty_port.h"

ReplyWriter::ReplyWriter(bool chunked, std::uint64_t seed) : chunked_(chunked), random_(seed) {}

bool ReplyWriter::queue(std::string_view bytes) {
  if (pending_.size() + bytes.size() > kMaxPendingBytes) return false;
  pending_.append(bytes);
  return true;
}

void ReplyWriter::clear() {
  pending_.clear();
  pausedUntil_ = {};
}

std::optional<ReplyWriter::Clock::time_point> ReplyWriter::pauseEnd(Clock::time_point now) const {
  if (pending_.empty() || now >= pausedUntil_) return std::nullopt;
  return pausedUntil_;
}

void ReplyWriter::write(PtyPort& port, Clock::time_point now) {
  if (pending_.empty() || now < pausedUntil_) return;
  if (!chunked_) {
    pending_.erase(0, port.writeSome(pending_));
    return;
  }
  std::uniform_int_distribution<std::size_t> size(1, kChunkMaxBytes);
  const std::size_t written = port.writeSome(std::string_view(pending_).substr(0, size(random_)));
  pending_.erase(0, written);
  if (written > 0) pausedUntil_ = now + kChunkPause;
}
