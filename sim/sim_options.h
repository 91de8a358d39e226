// Command-line options of the virtual printer: the printer's settings, its physical limits, the
// time scale and the faults it should show. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/bed_map.h"

// Axis order of every per-axis array: X, Y, Z, then the extruder E where it has one.
enum SimAxis { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisE = 3 };

// The constants of a heater's PID regulation, Ki and Kd unscaled as M301 and M304 take them.
struct PidGains {
  double p = 0;
  double i = 0;
  double d = 0;
};

// The settings the firmware reports with M503 and keeps in its EEPROM.
struct PrinterSettings {
  std::array<double, 4> stepsPerMm{80.0, 80.0, 400.0, 93.0};   // M92
  std::array<double, 4> maxFeedMmS{500.0, 500.0, 20.0, 50.0};  // M203
  PidGains hotEndPid{22.20, 1.08, 114.00};                     // M301
  PidGains bedPid{10.00, 0.023, 305.4};                        // M304
  std::array<double, 3> probeOffsetMm{0.0, 0.0, -1.5};         // M851
  double advanceK = 0;                                         // M900 K, with --linear-advance
};

// How a PID tuning (M303) goes wrong when asked to: it strikes at the first temperature report
// after the heater first passed the target.
enum class TuningFault { None, TooHigh, Timeout, HeatingFailed, ThermalRunaway };

struct SimFaults {
  bool chunked = false;                             // replies written in small pieces with pauses
  double dropOkProbability = 0.0;                   // chance that an "ok" is never sent
  double garbageProbability = 0.0;                  // chance of a garbage line before a reply line
  std::optional<std::int64_t> errorAfterCommands;   // one "Error:" line after that many commands
  std::optional<std::int64_t> silentAfterCommands;  // no reply at all after that many commands
  TuningFault tuning = TuningFault::None;
  std::uint64_t corruptEveryBytes = 0;        // one received byte in every that many is corrupted; 0: none
  bool dropOkAfterResend = false;             // the first resend request comes without its "ok"
  std::optional<std::int64_t> restartAtLine;  // the board restarts when this numbered line arrives
  std::uint64_t seed = 1;
};

// "//action:TEXT" printed once numbered line `line` has run.
struct HostAction {
  std::int64_t line = 0;
  std::string text;
};

struct SimOptions {
  PrinterSettings settings;
  // Above these speeds an axis moving away from its endstop loses steps.
  std::array<double, 3> maxReliableMmS{420.0, 380.0, 15.0};
  // The far ends of the axes, where the software endstops stop a move once the axis is homed.
  std::array<double, 3> maxPositionMm{200.0, 200.0, 200.0};
  double timeScale = 1.0;             // every simulated duration is divided by this
  bool m114WaitsForMoves = false;     // older firmware: M114 answers once the moves are done
  bool reportSettingsAtBoot = false;  // older firmware: the greeting carries the settings report
  bool resetOnOpen = true;            // false: a board with native USB, which keeps running across opens
  bool advancedOk = false;            // every "ok" tells the free planner and command slots
  bool linearAdvance = false;         // M900 is known: K is set, reported and listed by M503
  std::size_t commandSlots = 4;       // lines the command queue holds, the one running included
  std::size_t rxBufferBytes = 128;    // the serial receive ring; bytes beyond a full one are lost
  double replyDelayMs = 0;            // real time each reply line waits before it is written
  std::vector<HostAction> hostActions;
  bool softEndstops = true;  // the state after a restart; M211 switches them
  bool crlf = false;
  SimFaults faults;
  SimBed bed;
  std::string linkPath;  // empty: no symlink
  std::string logPath;   // empty: no transcript
  bool exitOnStdinEof = false;
};

struct SimOptionsResult {
  std::optional<SimOptions> options;  // empty when the program should end at once
  std::string message;                // help text, or what was wrong with the command line
  int exitCode = 0;
};

SimOptionsResult ParseSimOptions(const std::vector<std::string>& args);

std::string SimHelpText();
