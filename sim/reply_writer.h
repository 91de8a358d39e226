// Puts reply bytes on the port without ever blocking the simulator: what the port does not take at
// once waits for the next chance. With the chunked fault the bytes go out a few at a time with short
// pauses, so a client receives lines cut at arbitrary points.
#pragma once

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>

class PtyPort;

class ReplyWriter {
 public:
  using Clock = std::chrono::steady_clock;

  // The chunk pauses are real time, not simulated: they model the transport, and scaled down they
  // would vanish and no longer cut any line.
  static constexpr std::chrono::milliseconds kChunkPause{15};
  static constexpr std::size_t kChunkMaxBytes = 7;
  // A client that never reads cannot make the simulator grow without bound.
  static constexpr std::size_t kMaxPendingBytes = 1 << 20;

  ReplyWriter(bool chunked, std::uint64_t seed);

  // False when the bytes were dropped because too much is waiting already.
  bool queue(std::string_view bytes);
  void clear();
  // Bytes are due now: write() should run as soon as the port has room.
  bool due(Clock::time_point now) const { return !pending_.empty() && now >= pausedUntil_; }
  // The end of a chunk pause with bytes waiting behind it; nothing otherwise.
  std::optional<Clock::time_point> pauseEnd(Clock::time_point now) const;
  void write(PtyPort& port, Clock::time_point now);

 private:
  bool chunked_;
  std::mt19937_64 random_;
  std::string pending_;
  Clock::time_point pausedUntil_{};
};
