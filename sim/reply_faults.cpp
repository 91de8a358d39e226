// Reply faults of the virtual printer (see reply_faults.h).
#include "sim/reply_faults.h"

namespace {

constexpr std::size_t kGarbageMinBytes = 4;
constexpr std::size_t kGarbageMaxBytes = 24;
// Line noise as a wrong baud rate produces it: punctuation, digits and bytes above 127. No ASCII
// letters, so a garbage line can never read as "ok", "start", "echo" or "Error".
constexpr char kGarbageAscii[] = "!#$%&()*+,-./0123456789<=>?@[]^_{|}~";
constexpr unsigned kFirstHighByte = 0x80;
constexpr unsigned kLastHighByte = 0xFF;

}  // namespace

ReplyFaults::ReplyFaults(const SimFaults& faults)
    : dropOkProbability_(faults.dropOkProbability),
      garbageProbability_(faults.garbageProbability),
      random_(faults.seed) {}

ReplyFaults::Outcome ReplyFaults::apply(const std::string& reply) {
  Outcome outcome;
  if (chance(garbageProbability_)) outcome.lines.push_back(garbageLine());
  const bool isOk = reply == "ok" || reply.rfind("ok ", 0) == 0;
  if (isOk && chance(dropOkProbability_)) {
    outcome.okDropped = true;
    // A temperature answer still comes, only without its "ok"; the slot counts of an advanced
    // "ok P15 B31" are part of the ok and go with it.
    if (reply.compare(0, 5, "ok T:") == 0) outcome.lines.push_back(reply.substr(3));
  } else {
    outcome.lines.push_back(reply);
  }
  return outcome;
}

bool ReplyFaults::chance(double probability) {
  if (probability <= 0) return false;
  return std::bernoulli_distribution(probability)(random_);
}

std::string ReplyFaults::garbageLine() {
  std::uniform_int_distribution<std::size_t> length(kGarbageMinBytes, kGarbageMaxBytes);
  std::uniform_int_distribution<std::size_t> ascii(0, sizeof kGarbageAscii - 2);
  std::uniform_int_distribution<unsigned> high(kFirstHighByte, kLastHighByte);
  std::bernoulli_distribution useHigh(0.5);
  std::string line(length(random_), ' ');
  for (char& c : line) c = useHigh(random_) ? static_cast<char>(high(random_)) : kGarbageAscii[ascii(random_)];
  return line;
}
