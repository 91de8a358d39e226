// Speed test (module speed): the endstop query, the lost-step probe and the timing run of one axis,
// written against a small printer interface so the command sequences are plain C++. The main window
// plugs in the real command channel; tests plug in a scripted printer.
#pragma once

#include <cstdint>
#include <string>

#include "tools/speed_params.h"

// What the sequences need from the printer link.
class TSpeedPrinter {
 public:
  virtual ~TSpeedPrinter() = default;
  // Sends one command and waits up to `timeOutMs` for its "ok"; false after the time-out.
  // Throws when the printer is offline; the sequences let that through.
  virtual bool SendGCodeWait(const std::string& command, uint32_t timeOutMs) = 0;
  // Forgets the endstop flags before a query.
  virtual void ClearEndstops() = 0;
  // The min endstop of `axis` was reported triggered since the flags were last cleared.
  virtual bool EndstopTriggered(TSpeedAxis axis) const = 0;
  // The printer's probe Z offset as last reported, mm (0 when it has reported none).
  virtual double ProbeOffsetZ() const = 0;
  // Millisecond tick; differences are taken modulo 2^32.
  virtual uint32_t TickMs() = 0;
  // A line for the user even while the terminal log is off (UTF-8).
  virtual void LogForced(const std::string& text) = 0;
};

// Waits of the sequences.
inline constexpr uint32_t kCommandWaitMs = 1000;
// Homing, and the "M400" that lets every queued move finish before a position is asked for (current
// firmware answers "M114" and "M119" at once, while the moves still run).
inline constexpr uint32_t kHomeWaitMs = 45000;
inline constexpr uint32_t kMoveFinishWaitMs = 45000;

// Start position of the probe moves and of the creep, in commanded coordinates before the Z shift.
inline constexpr double kProbeStartMm = 3;
// How far the creep may go past the reference point before the endstop is taken as not found.
// An axis without a working endstop would otherwise creep until the printer gives up, and Z would
// drive the nozzle into the bed. An endstop first seen further out fails the probe anyway, so the
// creep stops at the last position that can still pass.
inline constexpr double kCreepLimitPastReferenceMm = CreepStep;
// Feed of the creep steps and of the way to the start position.
inline constexpr double kCreepFeedXYMmPerMin = 1800;
inline constexpr double kCreepFeedZMmPerMin = 120;
// Out-and-back moves of the three probe series.
inline constexpr int kProbeSeries[] = {1, 5, 10};

inline constexpr int kTimedMovesPerRun = 5;
inline constexpr uint32_t kTimedMoveLimitXYMs = 20000;
inline constexpr uint32_t kTimedMoveLimitZMs = 60000;

class TSpeedProbe {
 public:
  TSpeedProbe(TSpeedPrinter& printer, const TSpeedTestParams& params);

  // Clears the endstop flags and asks the printer for them with one "M119" round trip.
  void ReadEndstops();
  // One fresh query: the min endstop of `axis` reads triggered.
  bool MinTriggered(TSpeedAxis axis);
  // Three series of 1, 5 and 10 out-and-back moves at `speedMmS`, each followed by a creep back to
  // the endstop. True when the endstop was found within one creep step of the reference point every
  // time; after a failure the printer has been homed.
  bool ProbeLostSteps(TSpeedAxis axis, double speedMmS);
  // Shortest of five timed return moves at `speedMmS`, in ms, or kTimedOutMs when one ran out of time.
  uint32_t TimeMove(TSpeedAxis axis, double speedMmS);

 private:
  // The commanded coordinate of the axis for a position measured from its reference point (Z is
  // shifted by the probe offset, read anew each time).
  double Commanded(TSpeedAxis axis, double fromReferenceMm) const;
  std::string Move(TSpeedAxis axis, double positionMm) const;
  void MoveAndSettle(const std::string& move);
  bool Creep(TSpeedAxis axis);

  TSpeedPrinter& printer_;
  const TSpeedTestParams& params_;
};
