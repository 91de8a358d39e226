#include "print/time_left.h"

#include <algorithm>

namespace {

// The pace is believed once this much estimated time has run: the first minutes (heating, homing)
// say little about the moves.
constexpr double kMinEstimatedForPaceS = 30;
constexpr double kMinPace = 0.25;
constexpr double kMaxPace = 20;

}  // namespace

double EstimateTimeLeftS(const TPrintFile& file, size_t linesDone, double elapsedS) {
  if (file.Count() == 0) return -1;
  if (linesDone >= file.Count()) return 0;
  if (file.HasRemainingTimes()) {
    return linesDone == 0 ? -1 : file.RemainingAtS(linesDone - 1);
  }
  const double doneS = linesDone == 0 ? 0 : file.EstimatedAtS(linesDone - 1);
  const double leftS = file.EstimatedTotalS() - doneS;
  if (doneS < kMinEstimatedForPaceS) return leftS;
  return leftS * std::clamp(elapsedS / doneS, kMinPace, kMaxPace);
}
