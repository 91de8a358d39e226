// The firmware of the virtual printer (see firmware.h).
#include "sim/firmware.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr double kDefaultFeedMmS = 25.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kMsPerS = 1000.0;
constexpr double kHeatingWindowC = 1.0;  // M109 and M190 are done this close to their target
constexpr double kEndstopToleranceMm = 1e-9;
constexpr char kAxisLetters[] = {'X', 'Y', 'Z', 'E'};
constexpr double kProbeSecondsPerPoint = 2.0;

// A number with that many decimals (1 or 2), without the "-0.00" of a value that rounds to zero.
std::string Fixed(double value, int decimals) {
  // Half of the last printed digit: with 2 decimals -0.004 is printed as "0.00", while -0.006
  // still comes out as "-0.01".
  const double unit = decimals == 1 ? 0.05 : 0.005;
  if (std::fabs(value) < unit) value = 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The values must be in the order X, Y, Z, E, and count at most 4; each gets a leading space, so
// {80, 80} gives " X80.00 Y80.00".
std::string AxesText(const double* values, std::size_t count) {
  std::string text;
  for (std::size_t a = 0; a < count; ++a) text += std::string(" ") + kAxisLetters[a] + Fixed(values[a], 2);
  return text;
}

std::string PidText(const PidGains& pid) {
  return " P" + Fixed(pid.p, 2) + " I" + Fixed(pid.i, 2) + " D" + Fixed(pid.d, 2);
}

}  // namespace

Firmware::Firmware(const SimOptions& options)
    : options_(options),
      eeprom_(options.settings),
      settings_(options.settings),
      motion_(options.maxReliableMmS),
      feedMmS_(kDefaultFeedMmS),
      softEndstops_(options.softEndstops) {}

// Brings the board back to its state after power-on. What survives is what a real board keeps, the
// stored settings, and also the flags of the one-time faults, the notes and the executed lines not
// yet taken.
void Firmware::reset(double nowS) {
  // Settings changed since the last M500 are lost here, since only M500 copies settings_ into
  // eeprom_.
  settings_ = eeprom_;
  motion_.forgetPosition(nowS);
  hotEnd_.setTarget(0, nowS);
  bed_.setTarget(0, nowS);
  tuning_.reset();
  relative_ = false;
  relativeE_ = false;
  feedMmS_ = kDefaultFeedMmS;
  homed_ = {};
  softEndstops_ = options_.softEndstops;
  queue_.clear();
  active_.reset();
  replies_.clear();
  partialLine_.clear();
  // The faults count commands from the latest reset, so one set for 5 commands strikes again at
  // the fifth command after a restart.
  commandsAnswered_ = 0;
  halted_ = false;
  hung_ = false;
  meshValid_ = options_.bed.stored;
  levelingOn_ = false;
  protocol_ = LineProtocol();
  emergencyParser_ = EmergencyParser();
  autoReportIntervalS_.reset();
  reply("start");
  reply("echo:printcal-sim virtual printer");
  reply(storedSettings_ ? "echo:Stored settings retrieved" : "echo:Hardcoded Default Settings Loaded");
  if (options_.reportSettingsAtBoot) reportSettings();
  strikeFaults();  // a fault set to strike after 0 commands strikes right after the greeting
}

// A board that is still running keeps its queue, targets and position unless the options ask for a
// reset on opening. A halted or hung one is restarted in either case, or it would ignore the new
// host for good.
void Firmware::portOpened(double nowS) {
  if (options_.resetOnOpen) {
    reset(nowS);
  } else if (halted_ || hung_) {
    reset(nowS);
    // This restart is silent: the greeting that reset() has just queued is dropped, so the host
    // sees no "start".
    replies_.clear();
  }
}

// Looks at the raw bytes, apart from the line handling in receiveLine(). No "ok" is sent from
// here; M108 and M876 get theirs in execute() when their line comes out of the queue.
void Firmware::bytesArrived(std::string_view bytes, double nowS) {
  for (const char c : bytes) {
    // Tested for each byte, because an M112 among these bytes halts the board and the bytes behind
    // it must then have no effect.
    if (halted_ || hung_) return;
    const std::optional<EmergencyParser::Found> found = emergencyParser_.feed(c);
    if (!found) continue;
    switch (found->command) {
      case EmergencyParser::Command::M112:
        kill(nowS);
        break;
      case EmergencyParser::Command::M108:
        cancelHeating(nowS);
        break;
      case EmergencyParser::Command::M876:
        notes_.push_back("prompt answered: M876 S" + std::to_string(found->choice));
        break;
    }
  }
}

Firmware::AfterLine Firmware::receiveLine(std::string_view line, double nowS) {
  if (halted_ || hung_) return AfterLine::Continue;
  // Comes before the protocol check, so the line that triggers the restart is lost without an
  // answer. The flag is not cleared by reset(), so the same line number sent again goes through.
  if (options_.faults.restartAtLine && !restartedAtLine_ &&
      LineNumberOf(line) == *options_.faults.restartAtLine) {
    restartedAtLine_ = true;
    reset(nowS);
    return AfterLine::FlushReceiveBuffer;
  }
  const LineProtocol::Outcome checked = protocol_.check(line);
  if (checked.verdict == LineProtocol::Verdict::Skipped) return AfterLine::Continue;
  if (checked.verdict == LineProtocol::Verdict::Refused) {
    refuseLine(checked.error);
    return AfterLine::FlushReceiveBuffer;
  }
  // A line that holds no command is neither queued nor answered. The others wait here for
  // advance(), which sends their replies.
  if (std::optional<SimCommand> command = ReadSimCommand(line)) queue_.push_back(std::move(*command));
  return AfterLine::Continue;
}

// The resend request's "ok" is a plain one even with advanced ok, as Marlin prints it.
void Firmware::refuseLine(const std::string& error) {
  reply(error);
  // Asks for the line after the last accepted one: with 41 accepted, the host is told "Resend:
  // 42".
  reply("Resend: " + std::to_string(protocol_.lastLine() + 1));
  // This fault leaves out one "ok" in the whole run; later refusals are answered in full, even
  // after a reset.
  if (options_.faults.dropOkAfterResend && !resendOkDropped_) {
    resendOkDropped_ = true;
    return;
  }
  reply("ok");
}

// Runs commands one at a time until one has to wait or the queue is empty. A command goes through
// execute() in stages: each returned wait must be over before the next stage, and a wait of kind
// None ends the command. G4 P500, for example, first waits for the moves, then for 0.5 s, and
// sends its "ok" in the third stage.
void Firmware::advance(double nowS) {
  autoReport(nowS);
  while (!halted_ && !hung_) {
    if (!active_) {
      if (queue_.empty()) return;
      active_ = Active{std::move(queue_.front()), 0, {}, nowS + kBusyIntervalS};
      queue_.pop_front();
    }
    // Must come before the test of the wait, since a tuning wait ends only when the tuning itself
    // has been stepped to its end.
    runTuning(nowS);
    // A tuning that ends in a halt goes through kill(), which empties active_; reading its wait
    // below would then be invalid.
    if (halted_) return;
    if (!waitOver(active_->wait, nowS)) {
      // Tuning prints its own reports, so it gets no busy lines. For other waits the next line is
      // timed from now, so a late call sends one line and does not catch up.
      if (active_->wait.kind != Wait::Tuning && nowS >= active_->nextBusyS) {
        reply("echo:busy: processing");
        active_->nextBusyS = nowS + kBusyIntervalS;
      }
      return;
    }
    active_->wait = execute(*active_, nowS);
    if (active_->wait.kind != Wait::None) continue;
    // active_ stays set until execute() has returned, because replyOk() reads the line number from
    // it. The command is moved out first, as finishCommand() still needs it.
    const SimCommand done = std::move(active_->command);
    active_.reset();
    finishCommand(done);
  }
}

// Reports are due at whole intervals from M155; a wake-up late by several intervals sends one.
void Firmware::autoReport(double nowS) {
  // With an interval of 2 s, a report due at 10 s and first looked at when it is 15 s gives one
  // line, and the next is due at 16 s.
  if (halted_ || hung_ || !autoReportIntervalS_ || nowS < nextAutoReportS_) return;
  reply(" " + heaterStates(nowS, 2));
  while (nextAutoReportS_ <= nowS) nextAutoReportS_ += *autoReportIntervalS_;
}

// The time at which advance() next has something to do. Nothing is returned when only new input
// can change anything: the board is halted or hung, or it has no command and no automatic reports.
std::optional<double> Firmware::nextWakeS(double nowS) const {
  if (halted_ || hung_) return std::nullopt;
  const std::optional<double> commandS = nextCommandWakeS(nowS);
  if (!autoReportIntervalS_) return commandS;
  return commandS ? std::min(*commandS, nextAutoReportS_) : nextAutoReportS_;
}

// Has to agree with waitOver(): at the time given here for a wait, the test there must pass, or
// the caller is woken again and again without progress. A new kind of wait needs a case in both.
std::optional<double> Firmware::nextCommandWakeS(double nowS) const {
  if (!active_) return queue_.empty() ? std::nullopt : std::optional<double>(nowS);
  std::optional<double> doneS;
  switch (active_->wait.kind) {
    case Wait::None:
      doneS = nowS;
      break;
    case Wait::QueueRoom:
      doneS = motion_.roomAtS(nowS);
      break;
    case Wait::QueueIdle:
      doneS = motion_.idleAtS();
      break;
    case Wait::Until:
      doneS = active_->wait.untilS;
      break;
    // May hold nothing if the heater does not get to the threshold; the busy line then sets the
    // next wake-up.
    case Wait::Heating:
      doneS = active_->wait.heater->reachesAtS(active_->wait.thresholdC, nowS);
      break;
    case Wait::Tuning:
      return tuning_ ? tuning_->nextSampleS() : nowS;  // no busy messages
  }
  return doneS ? std::min(*doneS, active_->nextBusyS) : active_->nextBusyS;
}

// Hands each reply over once and leaves the list empty. Text that write() has received without a
// line end stays behind in partialLine_ until its line is complete.
std::vector<std::string> Firmware::takeReplies() {
  return std::exchange(replies_, {});
}

std::vector<std::string> Firmware::takeExecutedLines() {
  return std::exchange(executedLines_, {});
}

std::vector<std::string> Firmware::takeNotes() {
  return std::exchange(notes_, {});
}

bool Firmware::waitOver(const Wait& wait, double nowS) const {
  switch (wait.kind) {
    case Wait::None:
      return true;
    case Wait::QueueRoom:
      return motion_.queuedMoves(nowS) < Motion::kPlannerCapacity;
    case Wait::QueueIdle:
      return nowS >= motion_.idleAtS();
    case Wait::Until:
      return nowS >= wait.untilS;
    case Wait::Heating:
      // Only a lower limit, so M109 S180 with the hot end at 210 degrees goes on at once and does
      // not wait for it to cool.
      return wait.heater->tempC(nowS) >= wait.thresholdC;
    case Wait::Tuning:
      return !tuning_;
  }
  return true;
}

// Carries out one stage of a command. A path that returns an empty wait ends the command, so it
// must have sent exactly one "ok" before that; a path that returns another wait is called again
// with the next stage and must not have sent it yet.
Firmware::Wait Firmware::execute(Active& active, double nowS) {
  const SimCommand& c = active.command;
  const int stage = active.stage++;
  const Wait idle{Wait::QueueIdle};

  // Moves take no notice of the stage: after a wait for room in the planner, move() starts again
  // from its beginning.
  if (c.is('G', 0) || c.is('G', 1)) return move(c, nowS);
  if (c.is('G', 4)) {  // dwell: P milliseconds or S seconds, after the moves before it
    if (stage == 0) return idle;
    if (stage == 1) return {Wait::Until, nowS + (c.has('P') ? c.value('P') / kMsPerS : c.value('S'))};
    replyOk(nowS);
    return {};
  }
  if (c.is('G', 28)) {
    if (stage == 0) {
      std::array<bool, 3> axes{c.has('X'), c.has('Y'), c.has('Z')};
      // G28 without an axis letter homes all three axes.
      if (!axes[0] && !axes[1] && !axes[2]) axes = {true, true, true};
      // With the probe as Z endstop the nozzle stands at minus the probe offset when it triggers.
      motion_.home(axes, {0.0, 0.0, -settings_.probeOffsetMm[kAxisZ]}, nowS);
      for (std::size_t a = 0; a < 3; ++a) homed_[a] = homed_[a] || axes[a];
      // Homing switches levelling off but keeps the map, so M420 S1 can switch it on again without
      // a new G29.
      levelingOn_ = false;
      return idle;
    }
    reply(positionReport(nowS));
    replyOk(nowS);
    return {};
  }
  if (c.is('G', 90) || c.is('G', 91)) {
    // Both commands set the extruder's mode as well, so a G90 sent after M83 makes E absolute
    // again; M82 and M83 change E alone.
    relative_ = relativeE_ = c.number == 91;
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 82) || c.is('M', 83)) {
    relativeE_ = c.number == 83;
    replyOk(nowS);
    return {};
  }
  if (c.is('G', 92)) {  // the position is taken as given, without a move, and reported
    // Starts from the end of the planned moves, so axes not named in the command keep their value
    // and the queue does not have to run empty first.
    Vec4 position = motion_.plannedMm();
    for (std::size_t a = 0; a < 4; ++a) {
      if (c.has(kAxisLetters[a])) position[a] = c.value(kAxisLetters[a]);
    }
    motion_.setPlanned(position);
    reply(positionReport(nowS));
    replyOk(nowS);
    return {};
  }
  // Both do no more than wait for the moves to end; M84 leaves the position and the homed axes as
  // they are.
  if (c.is('M', 84) || c.is('M', 400)) {
    if (stage == 0) return idle;
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 92) || c.is('M', 203)) {
    std::array<double, 4>& values = c.number == 92 ? settings_.stepsPerMm : settings_.maxFeedMmS;
    bool any = false;
    for (std::size_t a = 0; a < 4; ++a) {
      if (!c.has(kAxisLetters[a])) continue;
      any = true;
      // Zero and negative values are ignored, but the axis still counts as given, so M92 X0
      // changes nothing and prints no setting.
      if (c.value(kAxisLetters[a]) > 0) values[a] = c.value(kAxisLetters[a]);
    }
    if (!any) reply(settingLine(c.number));
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 104) || c.is('M', 140)) {
    if (c.has('S')) (c.number == 104 ? hotEnd_ : bed_).setTarget(c.value('S'), nowS);
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 105)) {
    // The "ok" begins the temperature line itself, so replyOk() is not called and the advanced
    // fields are not added.
    reply("ok " + heaterStates(nowS, 1));
    return {};
  }
  if (c.is('M', 109) || c.is('M', 190)) {
    if (stage == 0) {
      Heater& heater = c.number == 109 ? hotEnd_ : bed_;
      if (c.has('S')) heater.setTarget(c.value('S'), nowS);
      // The threshold is fixed when the wait begins: S200 is done at 199 degrees. The wait keeps a
      // pointer to a heater that is a member of this object, so the object must stay where it is
      // in the meantime.
      return {Wait::Heating, 0, &heater, heater.targetC() - kHeatingWindowC};
    }
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 303)) {
    // If tune() refuses the request it has already sent the "ok" and ends the command. Otherwise
    // the next stage sends it once the tuning is over, whether it finished, failed or was
    // cancelled by M108.
    if (stage == 0) return tune(c, nowS);
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 301) || c.is('M', 304)) {
    PidGains& pid = c.number == 301 ? settings_.hotEndPid : settings_.bedPid;
    if (!c.has('P') && !c.has('I') && !c.has('D')) reply(settingLine(c.number));
    if (c.has('P')) pid.p = c.value('P');
    if (c.has('I')) pid.i = c.value('I');
    if (c.has('D')) pid.d = c.value('D');
    replyOk(nowS);
    return {};
  }
  // No fan to turn; M108 and M876 acted on arrival, and M876 P (the host's prompt support) needs nothing.
  if (c.is('M', 106) || c.is('M', 107) || c.is('M', 108) || c.is('M', 876)) {
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 110)) {
    if (c.has('N')) protocol_.setLastLine(static_cast<std::int64_t>(c.value('N')));
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 155)) {
    if (c.has('S')) {
      // Fractions are cut off before the clamp, so S2.9 means 2 s, and S0.5 becomes 0 and stops
      // the reports.
      const int intervalS = std::clamp(static_cast<int>(c.value('S')), 0, kMaxAutoReportS);
      autoReportIntervalS_.reset();
      if (intervalS > 0) autoReportIntervalS_ = intervalS;
      nextAutoReportS_ = nowS + intervalS;
    }
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 114)) {
    // With the wait, the planned position and the stepper counts in the report agree; without it
    // the counts can lag behind moves still in the queue.
    if (stage == 0 && options_.m114WaitsForMoves) return idle;
    reply(positionReport(nowS));
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 119)) {
    reply("Reporting endstop status");
    reply(endstopLine("x_min", kAxisX, nowS));
    reply(endstopLine("y_min", kAxisY, nowS));
    reply(endstopLine("z_min", kAxisZ, nowS));
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 115)) {
    reportCapabilities();
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 211)) {
    if (c.has('S')) {
      softEndstops_ = c.value('S') != 0;
    } else {
      reportSoftEndstops();
    }
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 500)) {
    // The only place that changes eeprom_ after construction; the copy is what reset() loads.
    eeprom_ = settings_;
    storedSettings_ = true;
    reply("echo:Settings Stored");
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 503)) {
    reportSettings();
    replyOk(nowS);
    return {};
  }
  if (c.is('M', 851)) {
    bool any = false;
    for (std::size_t a = 0; a < 3; ++a) {
      if (!c.has(kAxisLetters[a])) continue;
      any = true;
      settings_.probeOffsetMm[a] = c.value(kAxisLetters[a]);
    }
    if (!any) reply(settingLine(851));
    replyOk(nowS);
    return {};
  }
  // Without linear advance M900 falls through to the reply for unknown commands, just as G29 and
  // M420 do on a printer without levelling.
  if (c.is('M', 900) && options_.linearAdvance) {
    if (c.has('K')) {
      settings_.advanceK = c.value('K');
    } else {
      reply("echo:Advance K=" + Fixed(settings_.advanceK, 2));
    }
    replyOk(nowS);
    return {};
  }
  if ((c.is('G', 29) || c.is('M', 420)) && options_.bed.format != SimMeshFormat::kNone)
    return level(c, stage, nowS);
  reply("echo:Unknown command: \"" + c.text + "\"");
  // An unknown command is acknowledged too, or a host that waits for each "ok" would stop here.
  replyOk(nowS);
  return {};
}

// G29 probes every point of the grid (mesh levelling's points are measured by hand: its G29 reports
// them); M420 S switches levelling and M420 V reports the map, as Marlin's M420 does.
Firmware::Wait Firmware::level(const SimCommand& c, int stage, double nowS) {
  const SimBed& bed = options_.bed;
  if (c.is('G', 29) && bed.format == SimMeshFormat::kMesh) {
    reply(std::string("Mesh Bed Leveling ") + (meshValid_ ? (levelingOn_ ? "ON" : "OFF") : "has no data."));
    if (meshValid_) reportMap(SimMapForm::kMeshReport, nowS);
  } else if (c.is('G', 29)) {
    // Probing needs all three axes homed. The refusal leaves the old map and the levelling state
    // alone and still ends in the "ok" at the bottom.
    if (stage == 0 && !(homed_[kAxisX] && homed_[kAxisY] && homed_[kAxisZ])) {
      reply("echo:Home XYZ First");
    } else if (stage == 0) {
      // The old map is given up as soon as probing starts; the new one counts only from the next
      // stage, when the time is over.
      meshValid_ = false;
      // A grid of 3 by 3 points takes 2 * 3 * 3 = 18 s.
      return {Wait::Until, nowS + kProbeSecondsPerPoint * bed.points * bed.points};
    } else {
      meshValid_ = true;
      levelingOn_ = true;
      if (bed.format == SimMeshFormat::kBilinear) reportMap(SimMapForm::kBilinearGrid, nowS);
      // Unified levelling prints its map after G29 only if T is given: T1 as CSV, any other value
      // as the topography.
      if (bed.format == SimMeshFormat::kUnified && c.has('T')) {
        reportMap(c.value('T') == 1 ? SimMapForm::kTopographyCsv : SimMapForm::kTopography, nowS);
      }
    }
  } else {
    // Levelling cannot be switched on without a map: M420 S1 then leaves it off, and the state
    // line below says so.
    if (c.has('S')) levelingOn_ = meshValid_ && c.value('S') != 0;
    // This form is printed even without a map, with every point missing. The status lines then say
    // "invalid" and slot -1, and "echo:Invalid mesh." follows from the next test.
    if (c.has('V') && bed.format == SimMeshFormat::kUnified) {
      reportMap(c.has('T') && c.value('T') == 1 ? SimMapForm::kTopographyCsv : SimMapForm::kTopography, nowS);
      reply(std::string("Mesh is ") + (meshValid_ ? "valid" : "invalid"));
      reply(std::string("Storage slot: ") + (meshValid_ ? "0" : "-1"));
    }
    if (c.has('V') && !meshValid_) {
      reply("echo:Invalid mesh.");
    } else if (c.has('V') && bed.format == SimMeshFormat::kBilinear) {
      reportMap(SimMapForm::kBilinearGrid, nowS);
    } else if (c.has('V') && bed.format == SimMeshFormat::kMesh) {
      reply("Mesh Bed Level data:");
      reportMap(SimMapForm::kMeshReport, nowS);
    }
    reply(std::string("echo:Bed Leveling ") + (levelingOn_ ? "ON" : "OFF"));
    reply("echo:Fade Height 10.00");
  }
  replyOk(nowS);
  return {};
}

// The map G29 measured (every point missing while there is none), with the nozzle's cell and, when
// the options ask for them, a temperature report and a busy line between the rows.
void Firmware::reportMap(SimMapForm form, double nowS) {
  const SimBed& bed = options_.bed;
  const SimProbedArea area = ProbedArea(options_.maxPositionMm[kAxisX], options_.maxPositionMm[kAxisY]);
  const std::vector<std::optional<double>> z =
      meshValid_ ? SimMeasuredMap(bed, area)
                 : std::vector<std::optional<double>>(static_cast<std::size_t>(bed.points * bed.points));
  // The lower limit of 1 avoids a division by zero for a grid of a single point.
  const double spacingX = (area.maxX - area.minX) / std::max(1, bed.points - 1);
  const double spacingY = (area.maxY - area.minY) / std::max(1, bed.points - 1);
  const auto cell = [&](double position, double min, double spacing) {
    // Picks the nearest grid point, and the edge for a nozzle outside the area. With the first
    // point at 10 mm and a spacing of 100 mm, X70 gives 0.6, rounded to column 1.
    return std::clamp(static_cast<int>(std::lround((position - min) / spacing)), 0, bed.points - 1);
  };
  // The end of the planned moves, which is not yet where the nozzle stands if moves are still
  // queued.
  const Vec4& nozzle = motion_.plannedMm();
  const std::pair<int, int> nozzleCell{cell(nozzle[kAxisX], area.minX, spacingX),
                                       cell(nozzle[kAxisY], area.minY, spacingY)};
  std::vector<std::string> between;
  // Built once per report, so the temperatures are the same between all rows.
  if (bed.reportsBetweenRows) between = {" " + heaterStates(nowS, 2), "echo:busy: processing"};
  for (std::string& line : SimMapReport(z, bed.points, area, form, nozzleCell, between))
    reply(std::move(line));
}

Firmware::Wait Firmware::move(const SimCommand& c, double nowS) {
  // Must come before anything is changed, because the whole function runs again after the wait; a
  // relative move would otherwise be added twice.
  if (motion_.queuedMoves(nowS) >= Motion::kPlannerCapacity) return {Wait::QueueRoom};
  // F is in mm per minute and holds for later moves without F: F1500 sets 25 mm/s. F0 and negative
  // values keep the old feed rate.
  if (c.has('F') && c.value('F') > 0) feedMmS_ = c.value('F') / kSecondsPerMinute;
  // Relative distances add to the end of the moves already planned, not to where the steppers are
  // now, so queued relative moves follow on from each other.
  Vec4 target = motion_.plannedMm();
  for (std::size_t a = 0; a < 4; ++a) {
    const char letter = kAxisLetters[a];
    const bool relative = a == kAxisE ? relativeE_ : relative_;
    if (c.has(letter)) target[a] = relative ? target[a] + c.value(letter) : c.value(letter);
  }
  clampToSoftEndstops(target);
  if (target[kAxisE] != motion_.plannedMm()[kAxisE] && hotEnd_.tempC(nowS) < kMinExtrudeTempC) {
    reply("echo: cold extrusion prevented");
    Vec4 extruderOnly = motion_.plannedMm();
    extruderOnly[kAxisE] = target[kAxisE];
    // Takes the extruder's target as already reached, so plan() below sees no change in E while X,
    // Y and Z still move. With E planned at 10, a cold move to E12 leaves E at 12 without
    // extruding, and later absolute E values still fit.
    motion_.setPlanned(extruderOnly);
  }
  motion_.plan(target, feedMmS_, settings_.maxFeedMmS, nowS);
  // The "ok" means that the move is in the planner, not that it has been made.
  replyOk(nowS);
  return {};
}

Firmware::Wait Firmware::tune(const SimCommand& c, double nowS) {
  const int heaterId = c.has('E') ? static_cast<int>(c.value('E')) : 0;
  // E-1 stands for the bed, E0 or no E for the hot end.
  if (heaterId != 0 && heaterId != -1) {
    reply("PID Autotune failed! Bad heater id");
    replyOk(nowS);
    return {};
  }
  const bool isBed = heaterId == -1;
  Heater& heater = isBed ? bed_ : hotEnd_;
  const int targetC = c.has('S') ? static_cast<int>(c.value('S')) : (isBed ? kBedTuningC : kHotEndTuningC);
  if (targetC > heater.model().maxTargetC) {
    reply("PID Autotune failed! Temperature too high");
    replyOk(nowS);
    return {};
  }
  reply("PID Autotune start");
  // Both heaters are switched off first, also the one that is not tuned, and endTuning() switches
  // them off again; earlier targets do not come back.
  hotEnd_.setTarget(0, nowS);
  bed_.setTarget(0, nowS);
  const int cycles = c.has('C') ? static_cast<int>(c.value('C')) : kDefaultTuningCycles;
  tuning_.emplace(targetC, cycles, isBed, options_.faults.tuning, heater, nowS);
  useTuningResult_ = c.has('U') && c.value('U') != 0;
  return {Wait::Tuning};
}

void Firmware::runTuning(double nowS) {
  // Works off the samples that are due one by one, each at its own time, so a late call catches up
  // on them all. The loop ends when the next sample lies in the future or tuning_ has been
  // emptied.
  while (tuning_ && tuning_->nextSampleS() <= nowS) {
    const double atS = tuning_->nextSampleS();
    std::string out;
    const PidTuning::Outcome outcome = tuning_->step(
        tuning_->bed() ? bed_ : hotEnd_, [&] { return " " + heaterStates(atS, 2); }, out);
    // Goes out before the outcome is handled, so the tuning's own message stands ahead of the
    // error line of kill().
    write(out);
    switch (outcome) {
      case PidTuning::Outcome::Running:
        break;
      case PidTuning::Outcome::Finished:
        // The gains must be copied before endTuning() destroys the tuning. They go into the
        // working settings only and need M500 to outlast a reset.
        if (useTuningResult_) (tuning_->bed() ? settings_.bedPid : settings_.hotEndPid) = tuning_->gains();
        endTuning(atS);
        break;
      case PidTuning::Outcome::Failed:
        endTuning(atS);
        break;
      case PidTuning::Outcome::Halted:
        kill(atS);
        break;
    }
  }
}

// Leaves active_ alone: its M303 sees that tuning_ is empty, goes on to its last stage and sends
// the "ok".
void Firmware::endTuning(double atS) {
  hotEnd_.setTarget(0, atS);
  bed_.setTarget(0, atS);
  tuning_.reset();
}

void Firmware::cancelHeating(double nowS) {
  advance(nowS);  // whatever happened before it arrived
  if (tuning_) endTuning(nowS);
  // Ends the wait only; the heater keeps its target, unlike after a cancelled tuning. The next
  // advance() finds the wait over and sends the "ok" of M109 or M190.
  if (active_ && active_->wait.kind == Wait::Heating) active_->wait = {};
}

void Firmware::finishCommand(const SimCommand& command) {
  ++commandsAnswered_;
  // Commands without a line number count for the faults but are not recorded and set off no host
  // action.
  if (!command.lineNumber.empty()) {
    executedLines_.push_back("N" + command.lineNumber + " " + command.text);
    const std::int64_t number = std::stoll(command.lineNumber);
    for (const HostAction& action : options_.hostActions) {
      // Sent after the command's "ok", which execute() has already queued.
      if (action.line == number) reply("//action:" + action.text);
    }
  }
  strikeFaults();
}

void Firmware::strikeFaults() {
  const SimFaults& faults = options_.faults;
  // Tests for the exact count, so a fault strikes once between resets. If both are set to the same
  // number, the error line comes first and the silence after it.
  if (faults.errorAfterCommands == commandsAnswered_) {
    reply("Error:Simulated printer fault after " + std::to_string(commandsAnswered_) + " commands");
  }
  if (faults.silentAfterCommands == commandsAnswered_) {
    // Replies already queued can still be taken; from here on input is ignored and advance() runs
    // nothing until a reset.
    hung_ = true;
    queue_.clear();
  }
}

// Empties active_ and tuning_, so code that may have led here must not use either without testing
// it again. The replies queued so far are kept, with the error line after them.
void Firmware::kill(double nowS) {
  motion_.stop(nowS);
  hotEnd_.setTarget(0, nowS);
  bed_.setTarget(0, nowS);
  tuning_.reset();
  queue_.clear();
  active_.reset();
  reply("Error:Printer halted. kill() called!");
  halted_ = true;
}

// Text left over from write() goes in front of the next line, whichever function sends that line.
void Firmware::reply(std::string line) {
  replies_.push_back(partialLine_ + line);
  partialLine_.clear();
}

// Cuts text into lines and keeps an unfinished end for later: "ab\ncd" sends "ab" and holds back
// "cd" until more text or another reply completes it.
void Firmware::write(std::string_view text) {
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    reply(std::string(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  partialLine_ += text;
}

void Firmware::replyOk(double nowS) {
  if (!options_.advancedOk) {
    reply("ok");
    return;
  }
  std::string line = "ok";
  // The number is that of the command being answered, which is still in active_ at this point.
  if (active_ && !active_->command.lineNumber.empty()) line += " N" + active_->command.lineNumber;
  const std::size_t plannerFree =
      Motion::kPlannerCapacity - std::min(Motion::kPlannerCapacity, motion_.queuedMoves(nowS));
  // The command being acknowledged still holds its slot, as in Marlin.
  const std::size_t slots = options_.commandSlots - 1;
  // With 4 slots and 1 command waiting this gives 3 - 1 = 2. The min keeps the unsigned
  // subtraction from wrapping when more commands wait than there are slots.
  const std::size_t bufferFree = slots - std::min(slots, queue_.size());
  reply(line + " P" + std::to_string(plannerFree) + " B" + std::to_string(bufferFree));
}

// The limits apply to the logical position, as Marlin's do: with the probe as Z endstop the nozzle
// stands at minus the probe offset after homing and can go down to Z 0, not below.
void Firmware::clampToSoftEndstops(Vec4& target) const {
  if (!softEndstops_) return;
  for (std::size_t a = 0; a < 3; ++a) {
    // Only homed axes are limited; before homing an axis can be sent anywhere, and E has no
    // limits.
    if (homed_[a]) target[a] = std::clamp(target[a], 0.0, options_.maxPositionMm[a]);
  }
}

// Any code without a case of its own gives the M851 line. The text has no "echo:", which
// reportSettings() adds and a bare M92 or M301 goes without.
std::string Firmware::settingLine(int code) const {
  switch (code) {
    case 92:
      return "  M92" + AxesText(settings_.stepsPerMm.data(), 4);
    case 203:
      return "  M203" + AxesText(settings_.maxFeedMmS.data(), 4);
    case 301:
      return "  M301" + PidText(settings_.hotEndPid);
    case 304:
      return "  M304" + PidText(settings_.bedPid);
    default:
      return "  M851" + AxesText(settings_.probeOffsetMm.data(), 3) + " ; (mm)";
  }
}

void Firmware::reportSettings() {
  reply("echo:; Steps per unit:");
  reply("echo:" + settingLine(92));
  reply("echo:; Max feedrates (units/s):");
  reply("echo:" + settingLine(203));
  reply("echo:; Hotend PID:");
  reply("echo:" + settingLine(301));
  reply("echo:; Bed PID:");
  reply("echo:" + settingLine(304));
  reply("echo:; Z-Probe Offset:");
  reply("echo:" + settingLine(851));
  if (options_.linearAdvance) {
    reply("echo:; Linear Advance:");
    reply("echo:  M900 K" + Fixed(settings_.advanceK, 2));
  }
}

void Firmware::reportSoftEndstops() {
  reply(std::string("  M211 S") + (softEndstops_ ? "1 ; ON" : "0 ; OFF"));
  const double zero[3] = {0.0, 0.0, 0.0};
  reply("  Min: " + AxesText(zero, 3) + "   Max: " + AxesText(options_.maxPositionMm.data(), 3));
}

void Firmware::reportCapabilities() {
  reply(
      "FIRMWARE_NAME:printcal-sim (Marlin 2.1 compatible) PROTOCOL_VERSION:1.0 "
      "MACHINE_TYPE:Virtual printer EXTRUDER_COUNT:1");
  for (const char* capability :
       {"Cap:SERIAL_XON_XOFF:0", "Cap:EEPROM:1", "Cap:AUTOREPORT_TEMP:1", "Cap:Z_PROBE:1",
        "Cap:EMERGENCY_PARSER:1", "Cap:HOST_ACTION_COMMANDS:1", "Cap:PROMPT_SUPPORT:1", "Cap:SDCARD:0"}) {
    reply(capability);
  }
  reply(std::string("Cap:ADVANCED_OK:") + (options_.advancedOk ? "1" : "0"));
}

// The first part gives the end of the planned moves in mm, the part after "Count" the steppers'
// position now in steps: 10 mm at 80 steps per mm is 800.
std::string Firmware::positionReport(double nowS) const {
  const Vec4& planned = motion_.plannedMm();
  const Vec4 steppers = motion_.steppersMm(nowS);
  std::string line;
  for (std::size_t a = 0; a < 4; ++a)
    line += std::string(a ? " " : "") + kAxisLetters[a] + ":" + Fixed(planned[a], 2);
  line += " Count";
  for (std::size_t a = 0; a < 3; ++a) {
    line += std::string(" ") + kAxisLetters[a] + ":" +
            std::to_string(std::lround(steppers[a] * settings_.stepsPerMm[a]));
  }
  return line;
}

// Shared by M105, the automatic reports, the tuning and the map report; the caller puts "ok" or a
// space in front.
std::string Firmware::heaterStates(double nowS, int decimals) const {
  return "T:" + Fixed(hotEnd_.tempC(nowS), decimals) + " /" + Fixed(hotEnd_.targetC(), decimals) +
         " B:" + Fixed(bed_.tempC(nowS), decimals) + " /" + Fixed(bed_.targetC(), decimals) +
         " @:" + std::to_string(hotEnd_.power()) + " B@:" + std::to_string(bed_.power());
}

std::string Firmware::endstopLine(const char* name, std::size_t axis, double nowS) const {
  // Reads the machine position at this moment, not the planned one. The tolerance lets a position
  // that rounding left a hair above zero still count as triggered.
  const bool triggered = motion_.machineMm(nowS)[axis] <= kEndstopToleranceMm;
  return std::string(name) + (triggered ? ": TRIGGERED" : ": open");
}
