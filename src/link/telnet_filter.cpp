/*
 * Runs the received bytes through a state machine whose state outlives each call, so a command cut
 * off at the end of one chunk is finished by the next. Plain bytes go into the returned data,
 * while a complete option request goes to Negotiate, which updates the agreed options and appends
 * any reply to the caller's answers. Escape depends on the telnet flag that Take sets, so outgoing
 * bytes change only after a negotiation has been received.
 */
#include "link/telnet_filter.h"

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kBinary = 0;
constexpr unsigned char kSuppressGoAhead = 3;

void Answer(std::string& answers, unsigned char verb, unsigned char option) {
  answers.push_back(static_cast<char>(kIac));
  answers.push_back(static_cast<char>(verb));
  answers.push_back(static_cast<char>(option));
}

}  // namespace

std::string TTelnetFilter::Take(std::string_view received, std::string& answers) {
  std::string data;
  data.reserve(received.size());
  for (const char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data.push_back(c);
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (byte == kIac) {
          data.push_back(c);  // an escaped 0xFF
        } else if (byte >= kWill) {
          // Only 251 to 254 get here, since 255 was taken above; these four verbs are each
          // followed by one option byte.
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          subBytes_ = 0;
          state_ = State::kSub;
        }
        // NOP, GA and the other two-byte commands carry nothing for the printer's stream.
        break;
      case State::kOption:
        telnet_ = true;
        Negotiate(byte, answers);
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac) {
          state_ = State::kSubCommand;
        } else if (++subBytes_ >= kMaxSubnegotiationBytes) {
          // The bytes swallowed so far are lost; the stream counts as data again from the next
          // byte on.
          state_ = State::kData;
        }
        break;
      case State::kSubCommand:
        if (byte == kSe) telnet_ = true;
        // A doubled 0xFF inside a sub-negotiation is a literal byte, so anything but SE goes back
        // to skipping.
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return data;
}

// Other options are refused; a refusal (WONT, DONT) matches this side's state for them and is not
// answered.
void TTelnetFilter::Negotiate(unsigned char option, std::string& answers) {
  // A null pointer marks an option this side does not support; the verbs below choose between
  // agreeing and refusing by it.
  bool* peerSide = option == kBinary ? &peerBinary_ : option == kSuppressGoAhead ? &peerNoGoAhead_ : nullptr;
  bool* ownSide = option == kBinary ? &ownBinary_ : option == kSuppressGoAhead ? &ownNoGoAhead_ : nullptr;
  switch (verb_) {
    case kWill:
      if (peerSide == nullptr) {
        Answer(answers, kDont, option);
      } else if (!*peerSide) {
        *peerSide = true;
        Answer(answers, kDo, option);
      }
      break;
    case kDo:
      if (ownSide == nullptr) {
        Answer(answers, kWont, option);
      } else if (!*ownSide) {
        *ownSide = true;
        Answer(answers, kWill, option);
      }
      break;
    case kWont:
      // Clearing the flag lets a later WILL for the same option be answered with DO again.
      if (peerSide != nullptr) *peerSide = false;
      break;
    default:  // DONT
      if (ownSide != nullptr) *ownSide = false;
      break;
  }
}

std::string TTelnetFilter::Escape(std::string_view bytes) const {
  std::string out(bytes);
  if (!telnet_ || out.find(static_cast<char>(kIac)) == std::string::npos) return out;
  out.clear();
  for (const char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}
