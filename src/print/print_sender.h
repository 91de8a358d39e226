// The sender of a numbered G-code stream (Marlin's protocol): frames the file's commands and the
// commands slipped between them, keeps every line in flight within the firmware's receive buffer and
// command slots, and answers resend requests out of its history. Plain C++: the caller writes the
// lines it hands out and gives it every line the printer sends, with the time.
//
// Flow: one line per "ok" until the firmware shows advanced acknowledgements ("ok N12 P15 B3"); then
// as many lines as it has command slots (B + 1 at the most seen, the command being run counted in
// B), never more bytes than its receive buffer holds less a margin, which stays free for the urgent
// lines written past the windows (M108, M876).
//
// Resends: "Resend: R" rewinds to R. Marlin empties its receive buffer at the error, and every line
// of the old stream that arrives later asks for R again, each with its own "ok": those lines are
// counted as stale and their requests are not answered again. A stale line drained silently leaves
// nothing to count; the first acknowledgement of line R or later shows that every stale line is gone.
// The "ok" that follows a resend request is held for briefly and then no longer expected, so a
// firmware that sends none does not stall the stream. The same line asked for `maxRepeats` times in
// a row stops the stream. A line end or an "ok" lost on the wire is made up after a silence (see
// TSenderLimits::pokeAfterMs).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "print/print_file.h"
#include "print/reply_line.h"

struct TSenderLimits {
  uint32_t rxBufferBytes = 128;   // Marlin's RX_BUFFER_SIZE
  uint32_t rxMarginBytes = 16;    // kept free for urgent lines
  uint32_t maxSlots = 32;         // no firmware is believed to have more command slots
  uint32_t resendOkWaitMs = 250;  // Marlin writes the "ok" right after the resend request
  uint32_t maxRepeats = 10;
  // Lines in flight and no "ok", resend request or busy message for this long: the line end or the
  // "ok" was lost on the wire. The oldest line in flight is written again: a firmware that lacks it
  // asks for it again, one that has it asks for the next and so shows that it has it.
  uint32_t pokeAfterMs = 4000;
};

enum class TSenderFault : uint8_t {
  kNone,
  kRepeated,     // the same line was asked for maxRepeats times in a row
  kUnknownLine,  // the firmware asked for a line the stream never sent or no longer holds
};

class TPrintSender {
 public:
  // The stream starts with "N0 M110 N0", which sets the firmware's line number.
  explicit TPrintSender(const TPrintFile& file, TSenderLimits limits = {});

  // A command to go out framed before the next file line; `tag` (not 0) is reported when its "ok" comes.
  void Inject(std::string command, uint32_t tag = 0);
  // No more file lines are taken while held (pause, cancel); injected commands still go.
  void HoldFile(bool hold);
  bool FileHeld() const { return fileHeld_; }
  // Forgets the file's remaining lines (cancel): the stream ends with what is in flight.
  void EndFile() { fileNext_ = file_.Count(); }
  // An unnumbered line of `bytes` (line end included) the caller wrote past the windows; its "ok"
  // comes in turn.
  void NoteUrgent(uint32_t bytes);

  // The next framed line to write now, or null while the windows are full, a resend request's "ok"
  // is awaited or there is nothing to send. Valid until the next call.
  const std::string* Next(uint32_t nowMs);
  // Takes one line from the printer; returns what it was. AckedTags() lists the tags it acknowledged.
  TReply Take(std::string_view line, uint32_t nowMs);

  const std::vector<uint32_t>& AckedTags() const { return ackedTags_; }
  // File commands whose "ok" has come (they have run or are in the planner).
  size_t FileLinesAcknowledged() const { return fileAcked_; }
  // Every file command has been written (its "ok" may still be due).
  bool FileDone() const { return fileNext_ == file_.Count() && nextNumber_ == preparedEnd_; }
  // Nothing in flight, nothing waiting to be sent.
  bool Idle() const;
  bool LinesInFlight() const { return !flight_.empty() || !stale_.empty(); }
  // Lines and bytes the firmware may still be holding: those in flight and the stale ones.
  size_t LinesHeld() const { return flight_.size() + stale_.size(); }
  uint32_t BytesHeld() const { return bytesInFlight_ + staleBytes_; }
  bool AdvancedOk() const { return advanced_; }
  uint32_t SlotWindow() const { return advanced_ ? slotWindow_ : 1; }
  uint64_t Resends() const { return resends_; }
  // When the printer last said something about the stream ("ok", resend request, busy), or the
  // stream last started to wait for it.
  uint32_t LastStreamReplyMs() const { return lastStreamReplyMs_; }

  TSenderFault Fault() const { return fault_; }
  uint64_t FaultLine() const { return faultLine_; }

 private:
  struct TEntry {
    std::string framed;
    int64_t fileIndex = -1;  // -1 for an injected command
    uint32_t tag = 0;
  };
  struct TFlight {
    uint64_t number;
    uint32_t bytes;
    bool numbered;
    int64_t fileIndex;
    uint32_t tag;
  };
  static constexpr uint64_t kHistory = 256;  // a power of two, far above any window

  bool Prepare();
  bool Fits(uint32_t bytes) const;
  void Acknowledge(const TFlight& line);
  void AckThrough(uint64_t number);
  void OnResend(uint64_t line, uint32_t nowMs);
  const std::string* Poke(uint32_t nowMs);

  const TPrintFile& file_;
  TSenderLimits limits_;
  std::vector<TEntry> history_;
  std::deque<std::pair<std::string, uint32_t>> injected_;
  std::deque<TFlight> flight_;
  std::deque<uint32_t> stale_;  // bytes of each stale line
  std::vector<uint32_t> ackedTags_;
  uint64_t nextNumber_ = 0;   // the next line to write
  uint64_t preparedEnd_ = 0;  // one past the last line framed into the history
  uint64_t sentEnd_ = 0;      // one past the highest line ever written
  uint64_t rewindPoint_ = 0;
  bool rewound_ = false;
  uint32_t repeats_ = 0;
  uint32_t bytesInFlight_ = 0;
  uint32_t staleBytes_ = 0;
  uint32_t resendOksExpected_ = 0;
  uint32_t resendAtMs_ = 0;
  size_t fileNext_ = 0;
  size_t fileAcked_ = 0;
  bool fileHeld_ = false;
  bool advanced_ = false;
  uint32_t slotWindow_ = 1;
  uint64_t resends_ = 0;
  uint32_t lastStreamReplyMs_ = 0;
  TSenderFault fault_ = TSenderFault::kNone;
  uint64_t faultLine_ = 0;
};
