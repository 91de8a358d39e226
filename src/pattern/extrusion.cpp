// The bead model; see extrusion.h.
#include "pattern/extrusion.h"

#include <algorithm>
#include <numbers>

double BeadAreaMm2(double widthMm, double heightMm) {
  const double radius = heightMm / 2;
  return (widthMm - heightMm) * heightMm + std::numbers::pi * radius * radius;
}

double BeadSpacingMm(double widthMm, double heightMm) {
  // This is the bead's area divided by its height: for 0.45 by 0.2 mm, 0.0814 / 0.2 gives 0.407
  // mm.
  return widthMm - heightMm * (1 - std::numbers::pi / 4);
}

double BridgeAreaMm2(double nozzleDiameterMm) {
  return std::numbers::pi * nozzleDiameterMm * nozzleDiameterMm / 4;
}

double FilamentAreaMm2(double filamentDiameterMm) {
  return std::numbers::pi * filamentDiameterMm * filamentDiameterMm / 4;
}

double VolumeCappedSpeedMmS(double speedMmS, double areaMm2, double flowRatio, double maxVolumetricMm3S) {
  if (maxVolumetricMm3S <= 0) return speedMmS;
  // Flow is speed times area times ratio, so a limit of 8 mm³/s with 0.08 mm² at ratio 1 lowers
  // 150 mm/s to 100.
  return std::min(speedMmS, maxVolumetricMm3S / (areaMm2 * flowRatio));
}
