// The relay autotune behind M303, step by step as the firmware runs it: the heater goes full on
// until the temperature is above the target (and at least 5 s), then off until below it (again at
// least 5 s); the on and off powers are balanced from the lengths of the two halves, and from the
// swing of each cycle after the second come Ku, Tu and the PID constants. What it prints is the
// firmware's text. Plain C++; times are simulated seconds.
#pragma once

#include <functional>
#include <string>

#include "sim/heater.h"
#include "sim/sim_options.h"

class PidTuning {
 public:
  // The firmware reads its thermistors about this often.
  static constexpr double kSampleIntervalS = 0.1;

  enum class Outcome {
    Running,
    Finished,  // the constants are printed; gains() holds them
    Failed,    // "PID Autotune failed! …": the command ends with its ok
    Halted,    // a heater error: the board stops
  };

  // Drives the heater from startS on.
  PidTuning(int targetC, int cycles, bool bed, TuningFault fault, Heater& heater, double startS);

  bool bed() const { return bed_; }
  double nextSampleS() const { return nextSampleS_; }
  // One pass of the tuning loop at the next sample. What it prints is appended to out; a bias text
  // comes without its line end, so the next output continues its line. heaterReport gives the
  // temperature report, without a line end.
  Outcome step(Heater& heater, const std::function<std::string()>& heaterReport, std::string& out);
  const PidGains& gains() const { return gains_; }

 private:
  // The line of Ku, Tu and the constants once a cycle after the second has ended.
  std::string constantsText();
  std::string heaterError(const char* error, const char* display) const;

  const int targetC_;
  const int cycles_;
  const bool bed_;
  const TuningFault fault_;
  const double startS_;
  double nextSampleS_;
  long long samples_ = 0;
  long long nextReportMs_ = 0;
  long long t1Ms_ = 0;  // when the heater last went off
  long long t2Ms_ = 0;  // when it last went on
  long long highMs_ = 0;
  long long lowMs_ = 0;
  long long bias_ = kMaxHeaterPower / 2;
  long long d_ = kMaxHeaterPower / 2;
  double minC_ = 10000;
  double maxC_ = 0;
  bool heating_ = true;
  bool overshot_ = false;  // the temperature has passed the target once
  int cyclesDone_ = 0;
  PidGains gains_;
};
