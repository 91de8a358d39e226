/*
 * Tells whether a printer line answers a quiet query, by pairing acknowledgements with the
 * commands sent. Sent appends to a queue and IsQuietAnswer takes from its front, so both must be
 * called in the order of the traffic.
 */
#include "link/quiet_answers.h"

#include <algorithm>

#include "gcode/printer_report.h"

TQuietAnswers QuietAnswers;

namespace {

const char* const kTemperatureRequest = "M105";

}  // namespace

void TQuietAnswers::Sent(const std::string& commandCode, bool quiet) {
  unacknowledged_.push_back({commandCode == kTemperatureRequest, quiet});
  // The oldest entry goes first, so lost "ok"s cannot make the queue grow without end.
  if (unacknowledged_.size() > kMaxTracked) unacknowledged_.pop_front();
}

bool TQuietAnswers::QueryQueued() const {
  return std::any_of(unacknowledged_.begin(), unacknowledged_.end(), [](const TSent& sent) { return sent.quiet; });
}

void TQuietAnswers::ForgetQueries() {
  std::erase_if(unacknowledged_, [](const TSent& sent) { return sent.quiet; });
}

bool TQuietAnswers::IsQuietAnswer(std::string_view line) {
  const bool report = ReadHotEndReport(line).has_value();
  // A line that is no acknowledgement removes nothing: the command's "ok" is still to come.
  if (!IsAcknowledgement(line)) return report && !unacknowledged_.empty() && unacknowledged_.front().quiet;
  // Only a temperature request is acknowledged together with a report: the entries ahead of the
  // first such request lost their "ok"s.
  if (report && QueryQueued()) {
    while (!unacknowledged_.front().quiet && !unacknowledged_.front().temperatureRequest) unacknowledged_.pop_front();
  }
  if (unacknowledged_.empty()) return false;
  const bool quiet = unacknowledged_.front().quiet;
  unacknowledged_.pop_front();
  return quiet;
}
