// Printers on the network: a port entry that names a TCP address instead of a serial port. Accepted
// forms are "HOST:PORT" (an IPv4 address or a host name), "[IPv6]:PORT", and each of those behind
// "tcp://" or "socket://" (the form pyserial users know). A serial port name never matches: Windows
// names ("COM10", "\\.\COM10") have no colon, and device paths start with "/" even where they hold
// colons (/dev/serial/by-path/...). Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TNetAddress {
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
};

// The address `text` names (surrounding blanks ignored), or nothing when it names a serial port.
std::optional<TNetAddress> ParseNetAddress(std::string_view text);
inline bool IsNetworkAddress(std::string_view text) { return ParseNetAddress(text).has_value(); }
