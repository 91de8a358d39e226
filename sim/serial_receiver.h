// The firmware's serial receive side: a ring of a fixed number of bytes between the wire and the line
// reader. The wire stores into it what fits and the rest is lost, as a serial ring overflows; the
// firmware takes lines out of it only while its command queue has room. A line error flushes it, as
// Marlin discards what it has received so far before it asks for a resend. Plain C++.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "sim/line_assembler.h"

class SerialReceiver {
 public:
  explicit SerialReceiver(std::size_t capacityBytes) : capacity_(capacityBytes) {}

  std::size_t room() const { return capacity_ - ring_.size(); }
  // Stores what fits (room() bytes); the rest is lost.
  void store(std::string_view bytes);
  // The next complete line out of the ring; nothing once the ring is empty without a line end.
  std::optional<std::string> nextLine();
  // Drops what the ring holds and the line begun.
  void flush();

 private:
  std::size_t capacity_;
  std::deque<char> ring_;
  LineAssembler line_;
};
