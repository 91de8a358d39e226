// Motion of the virtual printer: the planner queue, where the carriage physically is at any moment,
// steps lost on fast moves, and homing. Plain C++; times are simulated seconds.
//
// Two positions are kept per axis. The logical one is what the firmware believes (its step count, in
// mm); the machine one is where the carriage really is, measured from the point where the axis's
// min endstop switches (machine <= 0: endstop triggered). They differ by an offset that homing sets
// and that lost steps shift: a move that loses s mm leaves the carriage s mm short of where the
// firmware thinks it is, until the next homing.
#pragma once

#include <array>
#include <cstddef>
#include <deque>

using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;

// How far short of its target a move away from the endstop ends when its peak speed exceeds the
// highest reliable speed of the axis: 2 mm just above it, growing to 5 mm at twice that speed.
double ShortfallMm(double peakMmS, double reliableMmS);

class Motion {
 public:
  // Marlin's ring of 16 planner blocks holds 15 moves.
  static constexpr std::size_t kPlannerCapacity = 15;

  explicit Motion(const Vec3& maxReliableMmS);

  // Queues a straight move to targetMm (logical X, Y, Z, E) at feedMmS, slowed so that no axis
  // exceeds its maxFeedMmS. It starts when the moves before it are done.
  void plan(const Vec4& targetMm, double feedMmS, const Vec4& maxFeedMmS, double nowS);
  // Takes logicalMm for the position at the end of the queue without moving (G92, a refused cold
  // extrusion's E).
  void setPlanned(const Vec4& logicalMm);
  // Queues the homing moves of the chosen axes (X, then Y, then Z); once they are done each homed
  // axis is logically at homeMm and has lost no steps.
  void home(const std::array<bool, 3>& axes, const Vec3& homeMm, double nowS);
  // The carriage stops where it is and the queue is emptied (kill, reset).
  void stop(double nowS);
  // A reset: the carriage stops and the firmware takes where it stands for logical 0.
  void forgetPosition(double nowS);

  // The logical position at the end of the queue: what M114 reports.
  const Vec4& plannedMm() const { return planned_; }
  Vec3 machineMm(double nowS) const;
  // The firmware's step counters at this moment, in mm (mid-move included).
  Vec4 steppersMm(double nowS) const;
  std::size_t queuedMoves(double nowS) const;
  // When the queue next has room for a move (nowS if it has room now).
  double roomAtS(double nowS) const;
  // When all queued motion is done.
  double idleAtS() const { return idleAtS_; }

 private:
  struct Segment {
    double startS = 0;
    double endS = 0;
    Vec3 machineFrom{};
    Vec3 machineTo{};
    Vec4 logicalFrom{};
    Vec4 logicalTo{};
  };

  void prune(double nowS);
  void append(const Vec3& machineTo, const Vec4& logicalTo, double durationS, double nowS);

  Vec3 maxReliableMmS_;
  std::deque<Segment> segments_;
  Vec3 restMachine_{};  // machine and logical position at the end of the queue
  Vec4 restLogical_{};
  Vec4 planned_{};
  Vec3 offset_{};  // logical minus machine position at the end of the queue
  double idleAtS_ = 0;
};
