// Non-blocking reply output of the virtual printer (see reply_writer.h).
#include "sim/reply_writer.h"

#include "sim/pty_port.h"

// Carries reply bytes from queue() to the port. With a delay they wait in held_ until write()
// releases those due into pending_; without one they enter pending_ directly. What the port
// refuses stays at the front of pending_, so order is kept.
ReplyWriter::ReplyWriter(bool chunked, Clock::duration delay, std::uint64_t seed)
    : chunked_(chunked), delay_(delay), random_(seed) {}

bool ReplyWriter::queue(std::string_view bytes, Clock::time_point now) {
  // Held and pending bytes share one limit, and a reply that would exceed it is refused whole,
  // never cut.
  if (pending_.size() + heldBytes_ + bytes.size() > kMaxPendingBytes) return false;
  if (delay_ == Clock::duration::zero()) {
    pending_.append(bytes);
  } else {
    held_.emplace_back(now + delay_, std::string(bytes));
    heldBytes_ += bytes.size();
  }
  return true;
}

void ReplyWriter::clear() {
  held_.clear();
  heldBytes_ = 0;
  pending_.clear();
  pausedUntil_ = {};
}

bool ReplyWriter::due(Clock::time_point now) const {
  if (!pending_.empty()) return now >= pausedUntil_;
  return !held_.empty() && held_.front().first <= now;
}

std::optional<ReplyWriter::Clock::time_point> ReplyWriter::nextDueAt(Clock::time_point now) const {
  if (due(now)) return std::nullopt;
  if (!pending_.empty()) return pausedUntil_;
  if (!held_.empty()) return held_.front().first;
  return std::nullopt;
}

void ReplyWriter::release(Clock::time_point now) {
  // The delay is the same for every entry, so the front is due first.
  while (!held_.empty() && held_.front().first <= now) {
    pending_ += held_.front().second;
    heldBytes_ -= held_.front().second.size();
    held_.pop_front();
  }
}

void ReplyWriter::write(PtyPort& port, Clock::time_point now) {
  release(now);
  if (pending_.empty() || now < pausedUntil_) return;
  if (!chunked_) {
    pending_.erase(0, port.writeSome(pending_));
    return;
  }
  std::uniform_int_distribution<std::size_t> size(1, kChunkMaxBytes);
  const std::size_t written = port.writeSome(std::string_view(pending_).substr(0, size(random_)));
  pending_.erase(0, written);
  // A write that took nothing starts no pause.
  if (written > 0) pausedUntil_ = now + kChunkPause;
}
