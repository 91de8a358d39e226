// Speed test (module speed): the module's parameter block and results.
#include "tools/speed_params.h"

TSpeedTestParams SpeedTestParams;
double CreepPosition = 0;
double BestSpeedX = 0;
double BestSpeedY = 0;
double BestSpeedZ = 0;

std::string AxisLetter(TSpeedAxis axis) {
  switch (axis) {
    case TSpeedAxis::X: return "X";
    case TSpeedAxis::Y: return "Y";
    case TSpeedAxis::Z: return "Z";
  }
  return "";
}
