/*
 * Folds a run of identical busy lines into a count, and writes that count as the suffix shown
 * after the line.
 */
#include "print/busy_lines.h"

#include "print/reply_line.h"

bool IsBusyLine(std::string_view line) {
  return ClassifyReply(line).kind == TReplyKind::kBusy;
}

bool TBusyRun::Repeats(std::string_view line) {
  // Without the count check, an empty line would equal the cleared line_ and pass for a repeat.
  if (count_ > 0 && line == line_) {
    ++count_;
    return true;
  }
  if (IsBusyLine(line)) {
    line_.assign(line);
    count_ = 1;
  } else {
    End();
  }
  return false;
}

void TBusyRun::End() {
  line_.clear();
  count_ = 0;
}

std::u16string BusyRunCount(std::size_t count) {
  if (count < 2) return {};
  std::u16string text = u" \u00d7";
  for (const char digit : std::to_string(count)) text += static_cast<char16_t>(digit);
  return text;
}
