// Faults the virtual printer puts on its replies when asked: an "ok" that never comes and garbage
// lines among the replies. Random, but the same seed gives the same faults. Plain C++.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "sim/sim_options.h"

class ReplyFaults {
 public:
  struct Outcome {
    std::vector<std::string> lines;  // what goes on the wire, in order
    bool okDropped = false;
  };

  explicit ReplyFaults(const SimFaults& faults);

  Outcome apply(const std::string& reply);

 private:
  bool chance(double probability);
  std::string garbageLine();

  double dropOkProbability_;
  double garbageProbability_;
  std::mt19937_64 random_;
};
