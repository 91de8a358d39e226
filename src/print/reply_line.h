// What a line from the printer means to a numbered stream (Marlin 2.1's texts): an acknowledgement
// with or without its advanced details, a resend request, the protocol's own errors, busy messages,
// a restart, a fatal error. Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class TReplyKind : uint8_t {
  kOk,              // "ok", "ok T:…", "ok N12 P15 B3"
  kResend,          // "Resend: 12", "rs 12"
  kProtocolError,   // checksum mismatch, wrong line number, numbered line without checksum
  kEepromDisabled,  // "Error:EEPROM disabled" after M500 on a board without EEPROM
  kFatalError,      // any other line holding "Error": halted, thermal runaway, MINTEMP, kill
  kBusy,            // "echo:busy: processing", "busy: paused for user"
  kStart,           // the board restarted
  kOther,
};

struct TReply {
  TReplyKind kind = TReplyKind::kOther;
  // kOk: the details of an advanced ok, when present.
  std::optional<uint64_t> okLine;     // N: the line number of the command acknowledged
  std::optional<uint32_t> okPlanner;  // P: free planner moves
  std::optional<uint32_t> okSlots;    // B: free command slots
  uint64_t resendLine = 0;            // kResend
};

TReply ClassifyReply(std::string_view line);

// True for the firmware's own temperature report: " T:210.0 /210.0 B:60.0 /60.0 @:0 B@:0" (the
// auto-report, or a heating wait's), "T:…" or "ok T:…".
bool IsTemperatureReport(std::string_view line);
