// A heater of the virtual printer (the hot end or the bed). Under a target its temperature moves
// toward it at a fixed rate and sinks back to room temperature when the target is below it, as a
// firmware's regulation makes it look from outside. Driven at a fixed power (the relay of a PID
// tuning), it follows a first-order thermal model: heat in proportional to the power, heat lost
// proportional to the difference to room temperature, so it heats more slowly as it gets hotter.
// Plain C++; times are simulated seconds.
#pragma once

#include <optional>

struct HeaterModel {
  double heatRateCPerS;
  double coolRateCPerS;
  // Targets above this are lowered to it, as a firmware keeps a margin below its maximum.
  double maxTargetC;
};

// Heater power as the firmware sets it and reports it after "@:": the amount of its 7-bit soft PWM,
// so 128 and more keep the heater on all the time.
inline constexpr int kFullHeaterPower = 128;
inline constexpr int kMaxHeaterPower = 255;

class Heater {
 public:
  static constexpr double kAmbientC = 25.0;

  explicit Heater(const HeaterModel& model) : model_(model) {}

  const HeaterModel& model() const { return model_; }
  // Regulation toward the target, kept within 0 .. maxTargetC.
  void setTarget(double targetC, double nowS);
  double targetC() const { return targetC_; }
  // A fixed power (0 .. kMaxHeaterPower) without a target.
  void setPower(int power, double nowS);
  // The power last set with setPower; 0 under a target.
  int power() const { return power_.value_or(0); }
  double tempC(double nowS) const;
  // The first moment the temperature is at least thresholdC under the present target, or nothing
  // if it never gets there.
  std::optional<double> reachesAtS(double thresholdC, double nowS) const;

 private:
  double goalC() const;

  HeaterModel model_;
  double fromC_ = kAmbientC;  // temperature at sinceS_
  double sinceS_ = 0;
  double targetC_ = 0;
  std::optional<int> power_;  // set while driven at a fixed power
};
