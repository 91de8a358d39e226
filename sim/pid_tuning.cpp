// The relay autotune of the virtual printer's firmware (see pid_tuning.h).
#include "sim/pid_tuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr long long kMinHalfMs = 5000;  // each half of a cycle lasts at least this
constexpr long long kReportIntervalMs = 2000;
constexpr long long kMaxCycleMs = 20LL * 60 * 1000;  // without a switch for this long it gives up
constexpr double kMaxOvershootC = 30;
constexpr long long kMinBias = 20;
constexpr int kMinCycles = 3;  // Ku and Tu need a cycle after the second

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

PidTuning::PidTuning(int targetC, int cycles, bool bed, TuningFault fault, Heater& heater, double startS)
    : targetC_(targetC), cycles_(cycles), bed_(bed), fault_(fault), startS_(startS), nextSampleS_(startS) {
  heater.setPower(static_cast<int>(bias_), startS);
}

PidTuning::Outcome PidTuning::step(Heater& heater, const std::function<std::string()>& heaterReport,
                                   std::string& out) {
  const double nowS = nextSampleS_;
  nextSampleS_ = startS_ + static_cast<double>(++samples_) * kSampleIntervalS;
  const long long ms = std::llround((nowS - startS_) * 1000);
  const double tempC = heater.tempC(nowS);
  maxC_ = std::max(maxC_, tempC);
  minC_ = std::min(minC_, tempC);

  if (heating_ && tempC > targetC_ && ms >= t2Ms_ + kMinHalfMs) {
    heating_ = false;
    overshot_ = true;
    heater.setPower(static_cast<int>((bias_ - d_) / 2), nowS);
    t1Ms_ = ms;
    highMs_ = t1Ms_ - t2Ms_;
    maxC_ = targetC_;
  }
  if (!heating_ && tempC < targetC_ && ms >= t1Ms_ + kMinHalfMs) {
    heating_ = true;
    t2Ms_ = ms;
    lowMs_ = t2Ms_ - t1Ms_;
    if (cyclesDone_ > 0) {
      bias_ = std::clamp(bias_ + d_ * (highMs_ - lowMs_) / (lowMs_ + highMs_), kMinBias,
                         kMaxHeaterPower - kMinBias);
      d_ = bias_ > kMaxHeaterPower / 2 ? kMaxHeaterPower - 1 - bias_ : bias_;
      out += " bias: " + std::to_string(bias_) + " d: " + std::to_string(d_) + " min: " + Number(minC_) +
             " max: " + Number(maxC_);
      if (cyclesDone_ >= kMinCycles) out += constantsText();
    }
    heater.setPower(static_cast<int>((bias_ + d_) / 2), nowS);
    ++cyclesDone_;
    minC_ = targetC_;
  }

  // An asked-for fault strikes at the first report after the first overshoot.
  const bool reportDue = ms >= nextReportMs_;
  const auto strikes = [&](TuningFault f) { return fault_ == f && overshot_ && reportDue; };
  if (tempC > targetC_ + kMaxOvershootC || strikes(TuningFault::TooHigh)) {
    out += "PID Autotune failed! Temperature too high\n";
    return Outcome::Failed;
  }
  if (reportDue) {
    out += heaterReport() + "\n";
    nextReportMs_ = ms + kReportIntervalMs;
    if (strikes(TuningFault::HeatingFailed)) {
      out += heaterError("Heating failed", "Heating Failed");
      return Outcome::Halted;
    }
    if (strikes(TuningFault::ThermalRunaway)) {
      out += heaterError("Thermal Runaway", "THERMAL RUNAWAY");
      return Outcome::Halted;
    }
  }
  if (ms - std::min(t1Ms_, t2Ms_) > kMaxCycleMs || strikes(TuningFault::Timeout)) {
    out += "PID Autotune failed! timeout\n";
    return Outcome::Failed;
  }
  if (cyclesDone_ > cycles_ && cyclesDone_ >= kMinCycles) {
    const std::string name = bed_ ? "#define DEFAULT_bed" : "#define DEFAULT_";
    out += "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h\n";
    out += name + "Kp " + Number(gains_.p) + "\n" + name + "Ki " + Number(gains_.i) + "\n" + name + "Kd " +
           Number(gains_.d) + "\n";
    return Outcome::Finished;
  }
  return Outcome::Running;
}

std::string PidTuning::constantsText() {
  // Single precision, as the firmware computes them.
  const float ku =
      4.0f * static_cast<float>(d_) / (std::numbers::pi_v<float> * static_cast<float>(maxC_ - minC_) * 0.5f);
  const float tu = static_cast<float>(lowMs_ + highMs_) * 0.001f;
  // The bed gets the gentler rule without overshoot, the hot end the classic one.
  const float p = ku * (bed_ ? 0.2f : 0.6f);
  gains_ = {p, p * 2.0f / tu, p * tu * (bed_ ? 1.0f / 3.0f : 1.0f / 8.0f)};
  return " Ku: " + Number(ku) + " Tu: " + Number(tu) + "\n" + (bed_ ? " No overshoot\n" : " Classic PID \n") +
         " Kp: " + Number(gains_.p) + " Ki: " + Number(gains_.i) + " Kd: " + Number(gains_.d) + "\n";
}

// The firmware names the hot end "E0" with a line end of its own, and then ends the line again.
std::string PidTuning::heaterError(const char* error, const char* display) const {
  return std::string("Error:") + error + ", system stopped! Heater_ID: " + (bed_ ? "bed\n" : "E0\n\n") +
         "echo:" + display + "\n";
}
