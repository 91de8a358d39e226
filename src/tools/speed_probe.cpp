// Speed test (module speed): endstop query, lost-step probe and timing run.
#include "tools/speed_probe.h"

#include <cmath>

#include "gcode/gcode.h"

namespace {

double FarPositionMm(const TSpeedTestParams& params, TSpeedAxis axis) {
  switch (axis) {
    case TSpeedAxis::X: return params.BedX;
    case TSpeedAxis::Y: return params.BedY;
    case TSpeedAxis::Z: return params.BedZ;
  }
  return 0;
}

double CreepFeedMmPerMin(TSpeedAxis axis) {
  return axis == TSpeedAxis::Z ? kCreepFeedZMmPerMin : kCreepFeedXYMmPerMin;
}

uint32_t TimedMoveLimitMs(TSpeedAxis axis) {
  return axis == TSpeedAxis::Z ? kTimedMoveLimitZMs : kTimedMoveLimitXYMs;
}

std::string FeedWord(double feedMmPerMin) { return " F" + FormatGCodeNumber(feedMmPerMin); }

}  // namespace

TSpeedProbe::TSpeedProbe(TSpeedPrinter& printer, const TSpeedTestParams& params)
    : printer_(printer), params_(params) {}

void TSpeedProbe::ReadEndstops() {
  printer_.ClearEndstops();
  printer_.SendGCodeWait("M119", kCommandWaitMs);
}

bool TSpeedProbe::MinTriggered(TSpeedAxis axis) {
  ReadEndstops();
  return printer_.EndstopTriggered(axis);
}

double TSpeedProbe::Commanded(TSpeedAxis axis, double fromReferenceMm) const {
  return axis == TSpeedAxis::Z ? fromReferenceMm - printer_.ProbeOffsetZ() : fromReferenceMm;
}

std::string TSpeedProbe::Move(TSpeedAxis axis, double positionMm) const {
  return "G1 " + AxisLetter(axis) + FormatGCodeNumber(positionMm);
}

// The position is asked for only once the queue has run empty, so it is where the carriage really is.
void TSpeedProbe::MoveAndSettle(const std::string& move) {
  printer_.SendGCodeWait(move, kCommandWaitMs);
  printer_.SendGCodeWait("M400", kMoveFinishWaitMs);
  printer_.SendGCodeWait("M114", kCommandWaitMs);
}

// Steps back toward the min endstop until it reads triggered; false when the creep reached its limit
// past the reference point without seeing it.
bool TSpeedProbe::Creep(TSpeedAxis axis) {
  CreepPosition = Commanded(axis, kProbeStartMm);
  while (!MinTriggered(axis)) {
    const double pastReferenceMm = Commanded(axis, 0) - (CreepPosition - CreepStep);
    if (pastReferenceMm > kCreepLimitPastReferenceMm) return false;
    CreepPosition -= CreepStep;
    MoveAndSettle(Move(axis, CreepPosition) + FeedWord(CreepFeedMmPerMin(axis)));
  }
  return true;
}

bool TSpeedProbe::ProbeLostSteps(TSpeedAxis axis, double speedMmS) {
  for (const int moveCount : kProbeSeries) {
    // The way to the start position gets the creep's feed: without an F word it would run at whatever
    // feed came last, after a failed probe or another axis's test a fast one, and a fast move away from
    // the endstop can lose steps of its own before the speed under test is even tried.
    MoveAndSettle(Move(axis, Commanded(axis, kProbeStartMm)) + FeedWord(CreepFeedMmPerMin(axis)));
    for (int i = 0; i < moveCount; ++i) {
      MoveAndSettle(Move(axis, FarPositionMm(params_, axis)) + FeedWord(FeedMmPerMin(speedMmS)));
      // No F word: the return runs at the speed under test too.
      MoveAndSettle(Move(axis, Commanded(axis, kProbeStartMm)));
    }
    const bool found = Creep(axis);
    if (!found) {
      printer_.LogForced("Ось " + AxisLetter(axis) + ": концевик не сработал в пределах " +
                         FormatGCodeNumber(kCreepLimitPastReferenceMm) +
                         " мм за точкой отсчёта, считаю пропуск шагов");
    }
    if (!found || std::fabs(CreepPosition - Commanded(axis, 0)) > CreepStep) {
      printer_.SendGCodeWait("G28", kHomeWaitMs);
      return false;
    }
  }
  return true;
}

uint32_t TSpeedProbe::TimeMove(TSpeedAxis axis, double speedMmS) {
  const uint32_t limitMs = TimedMoveLimitMs(axis);
  uint32_t shortestMs = 1000000;
  for (int i = 0; i < kTimedMovesPerRun; ++i) {
    MoveAndSettle(Move(axis, FarPositionMm(params_, axis)) + FeedWord(FeedMmPerMin(speedMmS)));
    const uint32_t startTick = printer_.TickMs();
    printer_.SendGCodeWait(Move(axis, Commanded(axis, 0)), kCommandWaitMs);
    // The endstop is read first, so one reading always follows the timed move.
    while (!MinTriggered(axis)) {
      if (printer_.TickMs() - startTick > limitMs) return kTimedOutMs;
    }
    const uint32_t elapsedMs = printer_.TickMs() - startTick;
    if (elapsedMs < shortestMs) shortestMs = elapsedMs;
  }
  return shortestMs;
}
