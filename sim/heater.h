// The hot end of the virtual printer: its temperature moves toward the target at a few degrees a
// second and sinks back to room temperature when the target is below it. Plain C++; times are
// simulated seconds.
#pragma once

#include <optional>

class Heater {
 public:
  static constexpr double kAmbientC = 25.0;
  static constexpr double kHeatRateCPerS = 3.0;
  static constexpr double kCoolRateCPerS = 2.0;
  // Targets above this are lowered to it, as a firmware keeps a margin below its maximum.
  static constexpr double kMaxTargetC = 260.0;

  // The target is kept within 0 .. kMaxTargetC.
  void setTarget(double targetC, double nowS);
  double targetC() const { return targetC_; }
  double tempC(double nowS) const;
  // The first moment the temperature is at least thresholdC, or nothing if it never gets there
  // with the present target.
  std::optional<double> reachesAtS(double thresholdC, double nowS) const;

 private:
  double goalC() const;

  double fromC_ = kAmbientC;  // temperature at sinceS_
  double sinceS_ = 0;
  double targetC_ = 0;
};
