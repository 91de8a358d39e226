// Received bytes corrupted on request (see byte_corruption.h).
#include "sim/byte_corruption.h"

namespace {

constexpr int kAsciiBits = 7;

}  // namespace

ByteCorruption::ByteCorruption(std::uint64_t everyBytes, std::uint64_t seed)
    : everyBytes_(everyBytes), random_(seed) {
  // A rate of 0 starts no block, because the upper bound everyBytes_ - 1 would wrap round to the
  // largest 64-bit number.
  if (everyBytes_ > 0) startBlock();
}

void ByteCorruption::startBlock() {
  position_ = 0;
  target_ = std::uniform_int_distribution<std::uint64_t>(0, everyBytes_ - 1)(random_);
}

// The place in the block carries over between calls, so a block may begin in one call and end in
// the next.
std::size_t ByteCorruption::apply(std::string& bytes) {
  if (everyBytes_ == 0) return 0;
  std::size_t changed = 0;
  for (char& c : bytes) {
    if (position_ == target_) {
      const int bit = std::uniform_int_distribution<int>(0, kAsciiBits - 1)(random_);
      c = static_cast<char>(c ^ (1 << bit));
      ++changed;
    }
    if (++position_ == everyBytes_) startBlock();
  }
  return changed;
}
