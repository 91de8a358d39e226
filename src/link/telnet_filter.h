// Telnet negotiation on a network printer's connection. A bridge in telnet mode (ser2net, some ESP3D
// and terminal-server set-ups) sends option requests (IAC WILL/DO ...) and sub-negotiations among the
// printer's bytes. The filter takes them out before the reply reader sees the bytes, agrees to binary
// transmission and to suppressing go-ahead in both directions (a plain 8-bit stream, character at a
// time), refuses every other option (echo, line mode, serial-port control), and remembers that the
// peer speaks telnet, so a 0xFF the program sends is doubled as telnet needs.
// A raw TCP bridge never sends IAC, and its stream passes unchanged. Plain C++.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TTelnetFilter {
 public:
  // A sub-negotiation longer than this is line noise, not telnet: the filter gives up on it rather
  // than swallow the printer's output until an IAC SE that never comes.
  static constexpr size_t kMaxSubnegotiationBytes = 256;

  // The printer's bytes in `received`, without the telnet commands; the answers owed to the peer
  // are appended to `answers`. A command split across two calls is understood.
  std::string Take(std::string_view received, std::string& answers);
  // `bytes` as they must go to the peer: 0xFF doubled once the peer has shown it speaks telnet.
  std::string Escape(std::string_view bytes) const;
  bool PeerSpeaksTelnet() const { return telnet_; }
  void Reset() { *this = TTelnetFilter{}; }

 private:
  void Negotiate(unsigned char option, std::string& answers);

  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  State state_ = State::kData;
  unsigned char verb_ = 0;  // WILL, WONT, DO or DONT awaiting its option byte
  size_t subBytes_ = 0;
  bool telnet_ = false;
  // The agreed options in force on each side (binary, suppress go-ahead): an offer already agreed is
  // not answered again, so the two sides cannot loop.
  bool peerBinary_ = false, peerNoGoAhead_ = false, ownBinary_ = false, ownNoGoAhead_ = false;
};
