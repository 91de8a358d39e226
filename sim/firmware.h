// The firmware of the virtual printer: it reads command lines and answers them as the G-code
// firmware of a desktop printer does, driving the motion and heater models. Plain C++ without I/O:
// the caller hands in received lines and the simulated time (seconds) and sends the replies.
//
// Commands run one after another. Moves are answered at once while the planner queue has room;
// G28, G4, M400, M84, M109 and M190 hold the commands behind them until they are done, and meanwhile
// "echo:busy: processing" is sent every 2 s. M303 (PID tuning) holds them too, printing temperature
// reports instead. G29 probes the bed's map (bilinear or unified levelling; mesh levelling's G29 only
// reports it) and M420 V reports it, in the form the options choose. M112 and M108 act the moment they
// are received: M112 halts the board, M108 ends a heating wait or a tuning (and is acknowledged in
// turn). Once an axis is homed, the software endstops (M211) keep its moves between 0 and its far end,
// without a word.
//
// Numbered lines are checked as they are read (LineProtocol); a refused one is answered with the
// error, "Resend: <n>" and "ok", and the caller drops its receive buffer. M155 S<s> reports the
// temperatures every s seconds; the options can add "//action:" lines after given numbered lines and
// restart the board when a given line arrives.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/emergency_parser.h"
#include "sim/heater.h"
#include "sim/line_protocol.h"
#include "sim/motion.h"
#include "sim/pid_tuning.h"
#include "sim/sim_command.h"
#include "sim/sim_options.h"

class Firmware {
 public:
  static constexpr double kBusyIntervalS = 2.0;
  static constexpr double kMinExtrudeTempC = 170.0;
  // M155 takes at most this interval, in seconds.
  static constexpr int kMaxAutoReportS = 60;
  // Maximum temperatures 275 and 120 °C, less the margin the firmware keeps below them.
  static constexpr HeaterModel kHotEndModel{3.0, 2.0, 260.0};
  static constexpr HeaterModel kBedModel{1.0, 0.5, 110.0};
  // M303 without S, as the firmware's first preheat setting.
  static constexpr int kHotEndTuningC = 180;
  static constexpr int kBedTuningC = 70;
  static constexpr int kDefaultTuningCycles = 5;

  explicit Firmware(const SimOptions& options);

  // The board restarts with the settings stored in its EEPROM, forgets its position and homing and
  // greets with "start" (and its settings report when the options ask for the older greeting).
  void reset(double nowS);
  // A client opened the port. A board that restarts on open does so; one with native USB keeps
  // running, unless it was halted or hung: then its user has pressed reset, and its greeting went
  // out before the port was open.
  void portOpened(double nowS);
  // Bytes as they come off the wire, before the receive buffer: M108, M112 and M876 S<n> act here.
  void bytesArrived(std::string_view bytes, double nowS);
  enum class AfterLine { Continue, FlushReceiveBuffer };
  // A line read out of the receive buffer: checked, then queued. FlushReceiveBuffer when the line was
  // refused or restarted the board: what was received before it is lost.
  AfterLine receiveLine(std::string_view line, double nowS);
  // Runs the commands as far as the simulated time allows.
  void advance(double nowS);
  // The next moment at which advance() has work; nothing while it only waits for input.
  std::optional<double> nextWakeS(double nowS) const;
  // False while the command queue is full: the host's further lines wait in the receive buffer.
  bool wantsInput() const { return queue_.size() + (active_ ? 1 : 0) < options_.commandSlots; }
  std::vector<std::string> takeReplies();
  // The numbered lines run since the last call, as "N12 G1 X5" (the command as read, upper case).
  std::vector<std::string> takeExecutedLines();
  // Events the transcript notes and the host does not see (a prompt answered).
  std::vector<std::string> takeNotes();

  const Motion& motion() const { return motion_; }
  const Heater& hotEnd() const { return hotEnd_; }
  const Heater& bed() const { return bed_; }

 private:
  struct Wait {
    enum Kind { None, QueueRoom, QueueIdle, Until, Heating, Tuning } kind = None;
    double untilS = 0;
    const Heater* heater = nullptr;  // Heating: until it is at thresholdC
    double thresholdC = 0;
  };
  struct Active {
    SimCommand command;
    int stage = 0;  // how far a command that waits has got
    Wait wait;
    double nextBusyS = 0;
  };

  bool waitOver(const Wait& wait, double nowS) const;
  std::optional<double> nextCommandWakeS(double nowS) const;
  Wait execute(Active& active, double nowS);
  Wait move(const SimCommand& command, double nowS);
  Wait tune(const SimCommand& command, double nowS);
  // Runs the tuning's samples up to nowS.
  void runTuning(double nowS);
  void endTuning(double atS);
  // M108: a heating wait or a tuning in progress ends at once.
  void cancelHeating(double nowS);
  Wait level(const SimCommand& command, int stage, double nowS);
  void reportMap(SimMapForm form, double nowS);
  void finishCommand(const SimCommand& command);
  void autoReport(double nowS);
  void refuseLine(const std::string& error);
  void strikeFaults();
  void kill(double nowS);

  // A whole line; it continues a piece written without its line end.
  void reply(std::string line);
  // Text with line ends where it has them: a last piece without one waits for the rest of its line.
  void write(std::string_view text);
  // "ok", or with advanced ok "ok N12 P15 B31": the line number of the command being acknowledged,
  // then the free planner and command slots.
  void replyOk(double nowS);
  void clampToSoftEndstops(Vec4& target) const;
  // The command that sets the value again, as the settings report lists it: "  M92 X80.00 …".
  std::string settingLine(int code) const;
  void reportSettings();
  void reportSoftEndstops();
  void reportCapabilities();
  std::string positionReport(double nowS) const;
  // "T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0", the temperatures with that many decimals.
  std::string heaterStates(double nowS, int decimals) const;
  std::string endstopLine(const char* name, std::size_t axis, double nowS) const;

  const SimOptions options_;
  PrinterSettings eeprom_;
  PrinterSettings settings_;
  Motion motion_;
  Heater hotEnd_{kHotEndModel};
  Heater bed_{kBedModel};
  std::optional<PidTuning> tuning_;
  bool useTuningResult_ = false;  // M303 U1: the constants become the heater's
  bool storedSettings_ = false;   // M500 has written the EEPROM since the program started
  bool relative_ = false;         // G91: X, Y, Z
  bool relativeE_ = false;        // G91 or M83
  double feedMmS_;
  std::array<bool, 3> homed_{};
  bool softEndstops_;
  std::deque<SimCommand> queue_;
  std::optional<Active> active_;
  std::vector<std::string> replies_;
  std::vector<std::string> executedLines_;
  std::vector<std::string> notes_;
  LineProtocol protocol_;
  EmergencyParser emergencyParser_;
  std::optional<double> autoReportIntervalS_;  // M155
  double nextAutoReportS_ = 0;
  bool restartedAtLine_ = false;  // the restart fault strikes once
  bool resendOkDropped_ = false;  // so does the missing ok after a resend request
  std::string partialLine_;
  std::int64_t commandsAnswered_ = 0;
  bool meshValid_ = false;   // G29 has measured the bed (or the EEPROM held a map)
  bool levelingOn_ = false;  // M420 S1, or a G29 since the last G28
  bool halted_ = false;      // M112: deaf and mute until the next reset
  bool hung_ = false;        // the silence fault: the same, without a word
};
