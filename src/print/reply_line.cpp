#include "print/reply_line.h"

#include <array>
#include <charconv>

namespace {

bool Contains(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

// The three errors Marlin answers with "Resend:" and "ok": part of the numbered protocol.
constexpr std::array<std::string_view, 3> kProtocolErrors = {
    "checksum mismatch", "Line Number is not Last Line Number+1", "No Checksum with line number"};

template <typename T>
std::optional<T> NumberAfter(std::string_view text, size_t at) {
  T value{};
  const auto read = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (read.ec != std::errc() || read.ptr == text.data() + at) return std::nullopt;
  return value;
}

// "ok N12 P15 B3": each detail is a letter followed by digits, separated by blanks.
void ReadOkDetails(std::string_view line, TReply& reply) {
  for (size_t at = 2; at + 1 < line.size(); ++at) {
    if (line[at - 1] != ' ') continue;
    switch (line[at]) {
      case 'N':
        reply.okLine = NumberAfter<uint64_t>(line, at + 1);
        break;
      case 'P':
        reply.okPlanner = NumberAfter<uint32_t>(line, at + 1);
        break;
      case 'B':
        reply.okSlots = NumberAfter<uint32_t>(line, at + 1);
        break;
      default:
        break;
    }
  }
}

std::optional<uint64_t> ResendNumber(std::string_view line) {
  size_t at = line.starts_with("Resend:") ? 7 : line.starts_with("rs ") ? 3 : std::string_view::npos;
  if (at == std::string_view::npos) return std::nullopt;
  while (at < line.size() && (line[at] == ' ' || line[at] == 'N' || line[at] == ':')) ++at;
  return NumberAfter<uint64_t>(line, at);
}

}  // namespace

TReply ClassifyReply(std::string_view line) {
  TReply reply;
  if (line == "ok" || line.starts_with("ok ")) {
    reply.kind = TReplyKind::kOk;
    // "ok T:…" answers a temperature query and carries no details of the stream.
    if (!Contains(line, "T:")) ReadOkDetails(line, reply);
  } else if (const std::optional<uint64_t> resend = ResendNumber(line)) {
    reply.kind = TReplyKind::kResend;
    reply.resendLine = *resend;
  } else if (line.starts_with("//")) {
    // Host actions and notes for the host's user ("//action:notification EEPROM Version Error" after
    // a firmware update) tell, they do not fail.
  } else if (Contains(line, "Error")) {
    reply.kind = TReplyKind::kFatalError;
    for (const std::string_view error : kProtocolErrors) {
      if (Contains(line, error)) reply.kind = TReplyKind::kProtocolError;
    }
    if (Contains(line, "EEPROM disabled")) reply.kind = TReplyKind::kEepromDisabled;
  } else if (line.starts_with("echo:busy:") || line.starts_with("busy:")) {
    reply.kind = TReplyKind::kBusy;
  } else if (line == "start") {
    reply.kind = TReplyKind::kStart;
  }
  return reply;
}

bool IsTemperatureReport(std::string_view line) {
  if (line.starts_with("ok ")) line.remove_prefix(3);
  while (line.starts_with(' ')) line.remove_prefix(1);
  return line.starts_with("T:") && Contains(line, " /");
}
