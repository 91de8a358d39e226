// The firmware's serial receive ring (see serial_receiver.h).
#include "sim/serial_receiver.h"

#include <algorithm>

// Buffers received bytes up to the capacity and feeds them one by one to the line assembler.
void SerialReceiver::store(std::string_view bytes) {
  const std::size_t taken = std::min(room(), bytes.size());
  ring_.insert(ring_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::optional<std::string> SerialReceiver::nextLine() {
  while (!ring_.empty()) {
    const char c = ring_.front();
    ring_.pop_front();
    // Later bytes stay in the ring for the next call; an unfinished line waits in line_, no longer
    // using room.
    if (std::optional<std::string> line = line_.push(c)) return line;
  }
  return std::nullopt;
}

void SerialReceiver::flush() {
  ring_.clear();
  line_.clear();
}
