// Where a calibration print may lie on the bed (module bed_area): the box a layout fills and the
// test every written point passes. Plain C++, no Qt.
#pragma once

#include <vector>

#include "pattern/print_profile.h"

// Every written point keeps this far from the outline's edge.
inline constexpr double kBedEdgeMarginMm = 0.5;

// The box a layout may fill: the outline's box on a rectangular bed, the square inscribed in a round
// one (centred on the outline's box), each side moved `marginMm` inward. May be empty (min > max).
TBedBox UsableBedBox(const std::vector<TBedPoint>& outline, double marginMm);

double BoxWidth(const TBedBox& box);
double BoxDepth(const TBedBox& box);
double BoxCentreX(const TBedBox& box);
double BoxCentreY(const TBedBox& box);

// Answers whether a point lies inside the outline at least kBedEdgeMarginMm from its edge. The box
// known to be inside is tested first, so most points never reach the polygon test.
class BedOutlineCheck {
 public:
  explicit BedOutlineCheck(const std::vector<TBedPoint>& outline);
  bool Inside(double x, double y) const;

 private:
  const std::vector<TBedPoint>& outline_;
  TBedBox safe_;
  bool hasSafe_ = false;
};
