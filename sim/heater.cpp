// The hot end of the virtual printer (see heater.h).
#include "sim/heater.h"

#include <algorithm>

void Heater::setTarget(double targetC, double nowS) {
  fromC_ = tempC(nowS);
  sinceS_ = nowS;
  targetC_ = std::clamp(targetC, 0.0, kMaxTargetC);
}

double Heater::tempC(double nowS) const {
  const double elapsedS = std::max(0.0, nowS - sinceS_);
  const double goal = goalC();
  if (fromC_ < goal) return std::min(goal, fromC_ + kHeatRateCPerS * elapsedS);
  return std::max(goal, fromC_ - kCoolRateCPerS * elapsedS);
}

std::optional<double> Heater::reachesAtS(double thresholdC, double nowS) const {
  const double now = tempC(nowS);
  if (now >= thresholdC) return nowS;
  if (goalC() < thresholdC) return std::nullopt;
  return nowS + (thresholdC - now) / kHeatRateCPerS;
}

double Heater::goalC() const { return std::max(targetC_, kAmbientC); }
