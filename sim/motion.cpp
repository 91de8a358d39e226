// Motion of the virtual printer (see motion.h).
#include "sim/motion.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps motion as a queue of timed segments with machine and logical ends, and answers position
// queries by interpolating at the time asked. plan() and home() append segments from the rest
// position at the queue's end, while offset_ turns a logical target into a machine one and takes
// up lost steps. Losses are settled when a move is queued, not when it runs. Times must not run
// backwards, because prune() discards finished segments.
constexpr double kShortfallMinMm = 2.0;
constexpr double kShortfallMaxMm = 5.0;

// A move reaches its full speed only if it is long enough to accelerate to it; short moves (the
// approach to a probe's start point) therefore stay reliable even at a high feed rate.
constexpr Vec3 kAccelMmS2{3000.0, 3000.0, 100.0};

// Homing: fast approach to the endstop, back off by the bump distance, slow second approach.
constexpr Vec3 kHomingFeedMmS{50.0, 50.0, 4.0};
constexpr Vec3 kHomingBumpMm{5.0, 5.0, 2.0};
constexpr double kHomingSlowDivisor = 2.0;

Vec3 Lerp(const Vec3& from, const Vec3& to, double f) {
  Vec3 r{};
  for (std::size_t a = 0; a < 3; ++a) r[a] = from[a] + (to[a] - from[a]) * f;
  return r;
}

Vec4 Lerp(const Vec4& from, const Vec4& to, double f) {
  Vec4 r{};
  for (std::size_t a = 0; a < 4; ++a) r[a] = from[a] + (to[a] - from[a]) * f;
  return r;
}

}  // namespace

double ShortfallMm(double peakMmS, double reliableMmS) {
  if (peakMmS <= reliableMmS) return 0.0;
  // With a reliable speed of 100, a peak of 150 gives 0.5 and so 3.5 mm; from 200 on the cap holds
  // it at 5 mm.
  const double excess = std::min(1.0, (peakMmS - reliableMmS) / reliableMmS);
  return kShortfallMinMm + (kShortfallMaxMm - kShortfallMinMm) * excess;
}

Motion::Motion(const Vec3& maxReliableMmS) : maxReliableMmS_(maxReliableMmS) {}

void Motion::plan(const Vec4& targetMm, double feedMmS, const Vec4& maxFeedMmS, double nowS) {
  prune(nowS);
  Vec4 delta{};
  for (std::size_t a = 0; a < 4; ++a) delta[a] = targetMm[a] - planned_[a];
  const double pathMm = std::hypot(delta[0], delta[1], delta[2]);
  // A move of E alone has no path, so its own length sets the duration.
  const double lengthMm = pathMm > 0 ? pathMm : std::fabs(delta[3]);
  if (lengthMm <= 0) return;

  double speedMmS = feedMmS;
  for (std::size_t a = 0; a < 4; ++a) {
    // An axis runs at its share of the path speed. For X 30, Y 40 (length 50) and an X limit of 60
    // mm/s, the path may run at 60 * 50 / 30 = 100 mm/s.
    if (delta[a] != 0) speedMmS = std::min(speedMmS, maxFeedMmS[a] * lengthMm / std::fabs(delta[a]));
  }
  for (std::size_t a = 0; a < 3; ++a) {
    if (delta[a] <= 0) continue;
    const double axisSpeedMmS = speedMmS * delta[a] / lengthMm;
    // Acceleration bounds the peak: 3 mm of X reaches at most sqrt(3000 * 3), about 95 mm/s,
    // whatever the feed rate.
    const double peakMmS = std::min(axisSpeedMmS, std::sqrt(kAccelMmS2[a] * delta[a]));
    // Capped at the distance itself, so a move that loses steps can stand still but not run
    // backwards.
    offset_[a] += std::min(delta[a], ShortfallMm(peakMmS, maxReliableMmS_[a]));
  }
  Vec3 machineTo{};
  for (std::size_t a = 0; a < 3; ++a) machineTo[a] = targetMm[a] - offset_[a];
  append(machineTo, targetMm, lengthMm / speedMmS, nowS);
  planned_ = targetMm;
}

void Motion::setPlanned(const Vec4& logicalMm) {
  // The offset shifts by as much as the logical position, which leaves the machine position
  // unchanged.
  for (std::size_t a = 0; a < 3; ++a) offset_[a] += logicalMm[a] - planned_[a];
  planned_ = logicalMm;
  restLogical_ = logicalMm;
}

void Motion::home(const std::array<bool, 3>& axes, const Vec3& homeMm, double nowS) {
  prune(nowS);
  Vec4 homed = planned_;
  for (std::size_t a = 0; a < 3; ++a) {
    if (axes[a]) homed[a] = homeMm[a];
  }
  for (std::size_t a = 0; a < 3; ++a) {
    if (!axes[a]) continue;
    const double fastMmS = kHomingFeedMmS[a];
    const double slowMmS = fastMmS / kHomingSlowDivisor;
    auto moveAxis = [&](double toMm, double speedMmS) {
      // Read afresh for each move, since append() advances it; the other axes hold still.
      Vec3 to = restMachine_;
      const double distanceMm = std::fabs(toMm - to[a]);
      to[a] = toMm;
      append(to, homed, distanceMm / speedMmS, nowS);
    };
    // An axis already on its endstop skips the fast approach and only backs off.
    if (restMachine_[a] > 0) moveAxis(0.0, fastMmS);
    moveAxis(kHomingBumpMm[a], fastMmS);
    moveAxis(0.0, slowMmS);
    // The carriage ends at machine 0, so the offset is the home position itself and earlier losses
    // drop out.
    offset_[a] = homeMm[a];
  }
  planned_ = homed;
}

void Motion::stop(double nowS) {
  // Both positions must be read before the segments they are interpolated from are cleared.
  restMachine_ = machineMm(nowS);
  restLogical_ = steppersMm(nowS);
  segments_.clear();
  planned_ = restLogical_;
  for (std::size_t a = 0; a < 3; ++a) offset_[a] = planned_[a] - restMachine_[a];
  idleAtS_ = nowS;
}

void Motion::forgetPosition(double nowS) {
  stop(nowS);
  planned_ = Vec4{};
  restLogical_ = planned_;
  // Logical 0 less the machine position: a carriage 40 mm from the endstop gets an offset of -40.
  for (std::size_t a = 0; a < 3; ++a) offset_[a] = -restMachine_[a];
}

Vec3 Motion::machineMm(double nowS) const {
  for (const Segment& s : segments_) {
    // Finished segments may still be queued, as queries do not prune. Passing over them also keeps
    // a zero duration out of the division.
    if (nowS >= s.endS) continue;
    if (nowS <= s.startS) return s.machineFrom;
    return Lerp(s.machineFrom, s.machineTo, (nowS - s.startS) / (s.endS - s.startS));
  }
  return restMachine_;
}

Vec4 Motion::steppersMm(double nowS) const {
  for (const Segment& s : segments_) {
    if (nowS >= s.endS) continue;
    if (nowS <= s.startS) return s.logicalFrom;
    return Lerp(s.logicalFrom, s.logicalTo, (nowS - s.startS) / (s.endS - s.startS));
  }
  return restLogical_;
}

std::size_t Motion::queuedMoves(double nowS) const {
  return static_cast<std::size_t>(
      std::count_if(segments_.begin(), segments_.end(), [nowS](const Segment& s) { return s.endS > nowS; }));
}

double Motion::roomAtS(double nowS) const {
  const std::size_t queued = queuedMoves(nowS);
  if (queued < kPlannerCapacity) return nowS;
  // Segments end in order; the queue has room once all but kPlannerCapacity - 1 of them are done.
  const std::size_t firstActive = segments_.size() - queued;
  // With 17 moves queued, the third unfinished one (index 2) has to end, which leaves 14.
  return segments_[firstActive + (queued - kPlannerCapacity)].endS;
}

void Motion::prune(double nowS) {
  while (!segments_.empty() && segments_.front().endS <= nowS) segments_.pop_front();
}

void Motion::append(const Vec3& machineTo, const Vec4& logicalTo, double durationS, double nowS) {
  Segment s;
  // Follows the motion before it, or starts now if the queue has run dry, so segments never
  // overlap.
  s.startS = std::max(nowS, idleAtS_);
  s.endS = s.startS + durationS;
  s.machineFrom = restMachine_;
  s.machineTo = machineTo;
  s.logicalFrom = restLogical_;
  s.logicalTo = logicalTo;
  segments_.push_back(s);
  restMachine_ = machineTo;
  restLogical_ = logicalTo;
  idleAtS_ = s.endS;
}
