// Puts reply bytes on the port without ever blocking the simulator: what the port does not take at
// once waits for the next chance. With a reply delay each line is held that long after the firmware
// produced it, as a USB serial chip's latency timer holds bytes (lines produced together still leave
// together, so a delay slows every round trip but not a stream). With the chunked fault the bytes go
// out a few at a time with short pauses, so a client receives lines cut at arbitrary points.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

class PtyPort;

class ReplyWriter {
 public:
  using Clock = std::chrono::steady_clock;

  // The chunk pauses and the reply delay are real time, not simulated: they model the transport, and
  // scaled down they would vanish.
  static constexpr std::chrono::milliseconds kChunkPause{15};
  static constexpr std::size_t kChunkMaxBytes = 7;
  // A client that never reads cannot make the simulator grow without bound.
  static constexpr std::size_t kMaxPendingBytes = 1 << 20;

  ReplyWriter(bool chunked, Clock::duration delay, std::uint64_t seed);

  // False when the bytes were dropped because too much is waiting already.
  bool queue(std::string_view bytes, Clock::time_point now);
  void clear();
  // Bytes are due now: write() should run as soon as the port has room.
  bool due(Clock::time_point now) const;
  // When bytes that wait (for the reply delay or a chunk pause) are next due; nothing otherwise.
  std::optional<Clock::time_point> nextDueAt(Clock::time_point now) const;
  void write(PtyPort& port, Clock::time_point now);

 private:
  void release(Clock::time_point now);

  bool chunked_;
  Clock::duration delay_;
  std::mt19937_64 random_;
  std::deque<std::pair<Clock::time_point, std::string>> held_;  // lines waiting out the delay
  std::size_t heldBytes_ = 0;
  std::string pending_;
  Clock::time_point pausedUntil_{};
};
