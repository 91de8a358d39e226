#include "print/print_sender.h"

#include <algorithm>

#include "print/framing.h"

namespace {

constexpr uint32_t kLineEndBytes = 2;  // the transport ends every line with CR LF

}  // namespace

TPrintSender::TPrintSender(const TPrintFile& file, TSenderLimits limits)
    : file_(file), limits_(limits), history_(kHistory) {
  Inject("M110 N0");
}

void TPrintSender::Inject(std::string command, uint32_t tag) {
  injected_.emplace_back(std::move(command), tag);
}

void TPrintSender::HoldFile(bool hold) {
  fileHeld_ = hold;
  // A file line framed but never written goes back: the pause stops after the lines in flight.
  if (hold && preparedEnd_ > sentEnd_ && history_[(preparedEnd_ - 1) % kHistory].fileIndex >= 0) {
    --preparedEnd_;
    --fileNext_;
  }
}

void TPrintSender::NoteUrgent(uint32_t bytes) {
  flight_.push_back({0, bytes, false, -1, 0});
  bytesInFlight_ += bytes;
}

bool TPrintSender::Idle() const {
  return flight_.empty() && stale_.empty() && injected_.empty() && nextNumber_ == preparedEnd_ &&
         (fileHeld_ || FileDone());
}

bool TPrintSender::Prepare() {
  TEntry& entry = history_[preparedEnd_ % kHistory];
  if (!injected_.empty()) {
    FrameLine(preparedEnd_, injected_.front().first, entry.framed);
    entry.fileIndex = -1;
    entry.tag = injected_.front().second;
    injected_.pop_front();
  } else if (!fileHeld_ && fileNext_ < file_.Count()) {
    FrameLine(preparedEnd_, file_.Command(fileNext_), entry.framed);
    entry.fileIndex = static_cast<int64_t>(fileNext_++);
    entry.tag = 0;
  } else {
    return false;
  }
  ++preparedEnd_;
  return true;
}

bool TPrintSender::Fits(uint32_t bytes) const {
  const size_t lines = flight_.size() + stale_.size();
  if (lines == 0) return true;
  if (lines >= SlotWindow()) return false;
  return bytesInFlight_ + staleBytes_ + bytes <= limits_.rxBufferBytes - limits_.rxMarginBytes;
}

const std::string* TPrintSender::Next(uint32_t nowMs) {
  if (fault_ != TSenderFault::kNone) return nullptr;
  if (resendOksExpected_ > 0) {
    if (nowMs - resendAtMs_ < limits_.resendOkWaitMs) return nullptr;
    resendOksExpected_ = 0;  // this firmware sends no "ok" after a resend request
  }
  if (LinesInFlight() && nowMs - lastStreamReplyMs_ >= limits_.pokeAfterMs) return Poke(nowMs);
  if (nextNumber_ == preparedEnd_ && !Prepare()) return nullptr;
  const TEntry& entry = history_[nextNumber_ % kHistory];
  const uint32_t bytes = static_cast<uint32_t>(entry.framed.size()) + kLineEndBytes;
  if (!Fits(bytes)) return nullptr;
  if (!LinesInFlight()) lastStreamReplyMs_ = nowMs;
  flight_.push_back({nextNumber_, bytes, true, entry.fileIndex, entry.tag});
  bytesInFlight_ += bytes;
  ++nextNumber_;
  sentEnd_ = std::max(sentEnd_, nextNumber_);
  return &entry.framed;
}

const std::string* TPrintSender::Poke(uint32_t nowMs) {
  lastStreamReplyMs_ = nowMs;
  // Stale lines that never asked again were drained with the error.
  stale_.clear();
  staleBytes_ = 0;
  const auto oldest =
      std::find_if(flight_.begin(), flight_.end(), [](const TFlight& line) { return line.numbered; });
  if (oldest == flight_.end()) return nullptr;
  return &history_[oldest->number % kHistory].framed;
}

void TPrintSender::Acknowledge(const TFlight& line) {
  bytesInFlight_ -= line.bytes;
  if (line.fileIndex >= 0) fileAcked_ = std::max(fileAcked_, static_cast<size_t>(line.fileIndex) + 1);
  if (line.tag != 0) ackedTags_.push_back(line.tag);
  if (line.numbered && rewound_ && line.number >= rewindPoint_) {
    // Line R or a later one ran: every stale line has been refused or drained by now.
    stale_.clear();
    staleBytes_ = 0;
    repeats_ = 0;
    rewound_ = false;
  }
}

void TPrintSender::AckThrough(uint64_t number) {
  const auto last = std::find_if(flight_.rbegin(), flight_.rend(),
                                 [&](const TFlight& line) { return line.numbered && line.number <= number; });
  if (last == flight_.rend()) return;  // an old line's acknowledgement: nothing left to take
  const auto end = last.base();
  for (auto line = flight_.begin(); line != end; ++line) Acknowledge(*line);
  flight_.erase(flight_.begin(), end);
}

TReply TPrintSender::Take(std::string_view line, uint32_t nowMs) {
  ackedTags_.clear();
  const TReply reply = ClassifyReply(line);
  if (reply.kind == TReplyKind::kOk || reply.kind == TReplyKind::kResend || reply.kind == TReplyKind::kBusy) {
    lastStreamReplyMs_ = nowMs;
  }
  if (reply.kind == TReplyKind::kOk) {
    if (!reply.okLine && resendOksExpected_ > 0) {
      --resendOksExpected_;  // the "ok" that follows a resend request acknowledges no line
      return reply;
    }
    if (reply.okSlots) {
      advanced_ = true;
      slotWindow_ = std::clamp(std::max(slotWindow_, *reply.okSlots + 1), 1U, limits_.maxSlots);
    }
    if (reply.okLine) {
      AckThrough(*reply.okLine);
    } else if (!flight_.empty()) {
      Acknowledge(flight_.front());
      flight_.pop_front();
    }
  } else if (reply.kind == TReplyKind::kResend) {
    OnResend(reply.resendLine, nowMs);
  }
  return reply;
}

void TPrintSender::OnResend(uint64_t line, uint32_t nowMs) {
  ++resendOksExpected_;
  resendAtMs_ = nowMs;
  if (rewound_ && line == rewindPoint_ && !stale_.empty()) {
    staleBytes_ -= stale_.front();
    stale_.pop_front();
    return;
  }
  ++resends_;
  if (rewound_ && line == rewindPoint_) {
    ++repeats_;
  } else {
    repeats_ = 1;
    rewindPoint_ = line;
    rewound_ = true;
  }
  if (repeats_ >= limits_.maxRepeats || line > sentEnd_ || line + kHistory < preparedEnd_) {
    fault_ = repeats_ >= limits_.maxRepeats ? TSenderFault::kRepeated : TSenderFault::kUnknownLine;
    faultLine_ = line;
    return;
  }
  // Without advanced acknowledgements one line flies at a time: a request for a later one shows that
  // the firmware has it and that its "ok" was lost.
  if (!advanced_ && line > 0) AckThrough(line - 1);
  // The lines from R on are gone: one caused this request, each of the others may ask again.
  const auto first = std::find_if(flight_.begin(), flight_.end(),
                                  [&](const TFlight& f) { return f.numbered && f.number >= line; });
  stale_.clear();
  staleBytes_ = 0;
  bool causedThis = false;
  for (auto f = first; f != flight_.end(); ++f) {
    bytesInFlight_ -= f->bytes;
    if (!f->numbered) continue;
    if (!causedThis) {
      causedThis = true;
      continue;
    }
    stale_.push_back(f->bytes);
    staleBytes_ += f->bytes;
  }
  flight_.erase(first, flight_.end());
  nextNumber_ = line;
}
