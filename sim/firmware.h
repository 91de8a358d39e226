// The firmware of the virtual printer: it reads command lines and answers them as the G-code
// firmware of a desktop printer does, driving the motion and heater models. Plain C++ without I/O:
// the caller hands in received lines and the simulated time (seconds) and sends the replies.
//
// Commands run one after another. Moves are answered at once while the planner queue has room;
// G28, G4, M400, M84 and M109 hold the commands behind them until they are done, and meanwhile
// "echo:busy: processing" is sent every 2 s. M112 acts the moment it is received.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/heater.h"
#include "sim/motion.h"
#include "sim/sim_command.h"
#include "sim/sim_options.h"

class Firmware {
 public:
  static constexpr double kBusyIntervalS = 2.0;
  static constexpr double kMinExtrudeTempC = 170.0;
  static constexpr std::size_t kCommandBufferLines = 32;

  explicit Firmware(const SimOptions& options);

  // The port was opened: the board restarts with the settings stored in its EEPROM, forgets its
  // position and greets with "start" and its settings report.
  void reset(double nowS);
  void receiveLine(std::string_view line, double nowS);
  // Runs the commands as far as the simulated time allows.
  void advance(double nowS);
  // The next moment at which advance() has work; nothing while it only waits for input.
  std::optional<double> nextWakeS(double nowS) const;
  // False while the command buffer is full: the host's further lines wait in the port.
  bool wantsInput() const { return queue_.size() < kCommandBufferLines; }
  std::vector<std::string> takeReplies();

  const Motion& motion() const { return motion_; }
  const Heater& heater() const { return heater_; }

 private:
  struct Wait {
    enum Kind { None, QueueRoom, QueueIdle, Until, HotEnd } kind = None;
    double untilS = 0;
    double thresholdC = 0;
  };
  struct Active {
    SimCommand command;
    int stage = 0;  // how far a command that waits has got
    Wait wait;
    double nextBusyS = 0;
  };

  bool waitOver(const Wait& wait, double nowS) const;
  Wait execute(Active& active, double nowS);
  Wait move(const SimCommand& command, double nowS);
  void finishCommand();
  void strikeFaults();
  void kill(double nowS);

  void reply(std::string line) { replies_.push_back(std::move(line)); }
  void replyOk() { reply("ok"); }
  void reportSettings();
  std::string positionReport(double nowS) const;
  std::string temperatureReport(double nowS) const;
  std::string endstopLine(const char* name, std::size_t axis, double nowS) const;

  const SimOptions options_;
  PrinterSettings eeprom_;
  PrinterSettings settings_;
  Motion motion_;
  Heater heater_;
  bool relative_ = false;
  double feedMmS_;
  std::deque<SimCommand> queue_;
  std::optional<Active> active_;
  std::vector<std::string> replies_;
  std::int64_t commandsAnswered_ = 0;
  bool halted_ = false;  // M112: deaf and mute until the next reset
  bool hung_ = false;    // the silence fault: the same, without a word
};
