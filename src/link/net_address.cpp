/*
 * Splits a port entry into host and port by spelling alone: ParseNetAddress trims the text, drops
 * one scheme prefix, and divides the rest at its brackets or at its single colon. The two halves
 * then go to the character checks and to PortNumber, and a failure in either makes the whole text
 * no address. No name is looked up, so a host that passes may still not exist.
 */
#include "link/net_address.h"

#include <algorithm>

#include "link/blank_trim.h"

namespace {

constexpr std::string_view kSchemes[] = {"tcp://", "socket://"};

// `prefix` has to be in lower case already, because only the characters of `text` are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
         });
}

std::optional<uint16_t> PortNumber(std::string_view digits) {
  // Five digits keep `value` at 99999 or less, so it cannot overflow before the range check:
  // "65536" fails there, "000080" fails here.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Letters, digits, dots and hyphens (a host name or an IPv4 address); underscores occur in the names
// some routers hand out.
bool HostNameChars(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

// Hex groups and colons (an embedded IPv4 part has dots), then an optional zone after "%" naming the
// interface of a link-local address ("fe80::1%eth0").
bool Ipv6Chars(std::string_view host) {
  const size_t zone = host.find('%');
  // Without a "%", `zone` is npos and this takes the whole text.
  const std::string_view groups = host.substr(0, zone);
  const bool groupsValid = groups.find(':') != std::string_view::npos &&
                           std::all_of(groups.begin(), groups.end(), [](char c) {
                             return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') ||
                                    c == ':' || c == '.';
                           });
  return groupsValid && (zone == std::string_view::npos || HostNameChars(host.substr(zone + 1)));
}

}  // namespace

std::optional<TNetAddress> ParseNetAddress(std::string_view text) {
  text = TrimBlanks(text);
  for (const std::string_view scheme : kSchemes) {
    if (StartsWithNoCase(text, scheme)) {
      text.remove_prefix(scheme.size());
      break;
    }
  }
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    // For "[::1]:23" `close` is 4, the colon must be at 5, and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!Ipv6Chars(host)) return std::nullopt;
  } else {
    const size_t colon = text.find(':');
    // Exactly one colon is allowed: "COM10" has none, and an IPv6 address without brackets has
    // several.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (!HostNameChars(host)) return std::nullopt;
  }
  const std::optional<uint16_t> number = PortNumber(port);
  if (!number) return std::nullopt;
  return TNetAddress{std::string(host), *number};
}
