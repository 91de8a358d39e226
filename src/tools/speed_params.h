// Speed test (module speed): the parameter block, the axes and the limits shared by the lost-step
// probe, the timing run and the search. Plain C++. Positions are mm, speeds mm/s, times ms; a G1
// feed word F is mm/min and always speed × 60.
#pragma once

#include <cstdint>
#include <string>

struct TSpeedTestParams {
  double BedX = 0;         // far X position of the test moves, mm
  double BedY = 0;         // far Y position, mm
  double BedZ = 0;         // far Z position, mm
  double StartSpeedX = 0;  // ceiling of the X search, mm/s; lowered after a timed-out timing run
  double StartSpeedY = 0;
  double StartSpeedZ = 0;
  double ToleranceXY = 15;  // mm/s
  double ToleranceZ = 2;    // mm/s
};

// Filled from the page's entries at the start of each run.
extern TSpeedTestParams SpeedTestParams;

// Length of one creep step and the tolerance of the lost-step judgement, mm.
inline constexpr double CreepStep = 0.5;
// Commanded position of the axis during the last creep, mm.
extern double CreepPosition;

// Result of the last search of each axis, mm/s.
extern double BestSpeedX;
extern double BestSpeedY;
extern double BestSpeedZ;

enum class TSpeedAxis { X, Y, Z };

// "X", "Y" or "Z".
std::string AxisLetter(TSpeedAxis axis);

// Speeds below this are neither accepted as start speeds nor probed: a printer that loses steps
// even there has no usable speed, and halving further would never end.
inline constexpr double kLowestSpeedMmS = 1;

// Result of a timing run whose move ran out of time, ms.
inline constexpr uint32_t kTimedOutMs = 99999;

// mm/s → the F word's mm/min.
inline constexpr double FeedMmPerMin(double speedMmS) { return speedMmS * 60; }
