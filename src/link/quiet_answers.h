// Which reply lines answer the quiet temperature query, so the terminal can leave them out while
// everything else the printer says is still logged.
//
// The firmware answers commands in the order they were sent, each with one acknowledgement, so the
// commands still unacknowledged are kept in that order and each "ok" is given to the oldest. Commands
// that nobody waits for (a feed, a typed command) may still be unacknowledged when the query goes
// out; their "ok"s come first and are logged. A report line of its own belongs to the query when it
// is the query's turn; other reports (a typed M109 reports while it heats) are logged. An "ok" with a
// report ("ok T:…") answers only a temperature request, so entries ahead of the first one are left
// behind by "ok"s the printer never sent; they are dropped, and a lost "ok" does not shift the count
// for good.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class TQuietAnswers {
 public:
  // Commands are tracked up to this many; beyond it the oldest are forgotten (a printer that
  // acknowledges nothing must not grow the list without end).
  static constexpr std::size_t kMaxTracked = 64;

  // A command went out; `quiet` marks the temperature query whose answer is kept out of the log.
  void Sent(const std::string& commandCode, bool quiet);
  // Takes the next reply line, in order; true when it belongs to the quiet query's answer.
  bool IsQuietAnswer(std::string_view line);
  // A new connection: nothing sent before is still awaited.
  void Clear() { unacknowledged_.clear(); }
  // Commands sent whose "ok" has not come yet: a wait that must not take an earlier command's "ok"
  // for its own waits until there are none.
  std::size_t Unacknowledged() const { return unacknowledged_.size(); }
  // A quiet query went out and its "ok" has not come: while a long command (homing, heating, heater
  // tuning, probing) holds the firmware's queue, the periodic query waits for it instead of piling
  // up in the firmware's small input buffer.
  bool QueryQueued() const;
  // The quiet queries still tracked got no answer and never will (the printer fell silent): they are
  // forgotten, so the next "ok" is not taken for theirs.
  void ForgetQueries();

 private:
  struct TSent {
    bool temperatureRequest;
    bool quiet;
  };

  std::deque<TSent> unacknowledged_;
};

// The command channel's tracker: SendGCode and SendGCodeQuiet report to it, the reply interpreter
// asks it about every line.
extern TQuietAnswers QuietAnswers;
