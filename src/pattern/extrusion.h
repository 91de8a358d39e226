// The bead model of the calibration prints (module extrusion): a non-bridge bead is a rectangle with
// semicircular ends, as slicers model it; a bridge is a round thread of the nozzle's diameter. The
// filament a move pushes is the bead's volume times the flow ratio over the filament's cross-section.
// Plain C++, no Qt.
#pragma once

// Cross-section of a bead `widthMm` wide and `heightMm` high: (w - h)·h + π·(h/2)².
double BeadAreaMm2(double widthMm, double heightMm);
// The distance of neighbouring bead centres at which the beads just fill the plane: w - h·(1 - π/4).
double BeadSpacingMm(double widthMm, double heightMm);
// Cross-section of a bridge thread: π·d²/4 for the nozzle diameter d.
double BridgeAreaMm2(double nozzleDiameterMm);
// Bridge threads lie this much further apart than their diameter.
inline constexpr double kBridgeExtraSpacingMm = 0.05;
// Cross-section of the filament.
double FilamentAreaMm2(double filamentDiameterMm);

// `speedMmS`, lowered so that a bead of `areaMm2` at `flowRatio` stays within the volumetric limit
// (0: no limit).
double VolumeCappedSpeedMmS(double speedMmS, double areaMm2, double flowRatio, double maxVolumetricMm3S);
