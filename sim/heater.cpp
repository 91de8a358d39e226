// A heater of the virtual printer (see heater.h).
#include "sim/heater.h"

#include <algorithm>
#include <cmath>

// Works out the temperature on demand instead of stepping it. setTarget() and setPower() first
// store the temperature reached so far and its time, and only then change the drive, so the curve
// has no jump; tempC() extrapolates from that pair.
void Heater::setTarget(double targetC, double nowS) {
  fromC_ = tempC(nowS);
  sinceS_ = nowS;
  targetC_ = std::clamp(targetC, 0.0, model_.maxTargetC);
  power_.reset();
}

void Heater::setPower(int power, double nowS) {
  fromC_ = tempC(nowS);
  sinceS_ = nowS;
  targetC_ = 0;
  power_ = std::clamp(power, 0, kMaxHeaterPower);
}

double Heater::tempC(double nowS) const {
  const double elapsedS = std::max(0.0, nowS - sinceS_);
  if (power_) {
    // Unpowered it loses coolRate at the highest target; at full power it gains heatRate there.
    const double lossPerS = model_.coolRateCPerS / (model_.maxTargetC - kAmbientC);
    const double duty = std::min(1.0, static_cast<double>(*power_) / kFullHeaterPower);
    const double gainCPerS = (model_.heatRateCPerS + model_.coolRateCPerS) * duty;
    // Gain and loss balance here: the hot end at full power gives 25 + 5 / (2 / 235) = 612.5 °C,
    // approached exponentially.
    const double settlesAtC = kAmbientC + gainCPerS / lossPerS;
    return settlesAtC + (fromC_ - settlesAtC) * std::exp(-lossPerS * elapsedS);
  }
  const double goal = goalC();
  if (fromC_ < goal) return std::min(goal, fromC_ + model_.heatRateCPerS * elapsedS);
  return std::max(goal, fromC_ - model_.coolRateCPerS * elapsedS);
}

std::optional<double> Heater::reachesAtS(double thresholdC, double nowS) const {
  const double now = tempC(nowS);
  if (now >= thresholdC) return nowS;
  // Heating stops at the goal, so a higher threshold is out of reach.
  if (goalC() < thresholdC) return std::nullopt;
  return nowS + (thresholdC - now) / model_.heatRateCPerS;
}

double Heater::goalC() const { return std::max(targetC_, kAmbientC); }
