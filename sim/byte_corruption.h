// A noisy line: one byte in every block of N received bytes has one of its seven low bits flipped, at
// a random place in the block (the same seed gives the same places). Like real noise it can make or
// break a line end, a digit, a letter or a checksum. Plain C++.
#pragma once

#include <cstdint>
#include <random>
#include <string>

class ByteCorruption {
 public:
  // everyBytes 0: nothing is corrupted.
  ByteCorruption(std::uint64_t everyBytes, std::uint64_t seed);

  // Corrupts the bytes in place as they come off the wire; returns how many it changed.
  std::size_t apply(std::string& bytes);

 private:
  void startBlock();

  std::uint64_t everyBytes_;
  std::mt19937_64 random_;
  std::uint64_t position_ = 0;  // of the next byte within its block
  std::uint64_t target_ = 0;    // the place of the block's corrupted byte
};
