// The virtual printer's firmware driven directly with simulated time: the motion and heater models
// and the order and timing of the answers, without a port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/firmware.h"
#include "sim/line_pattern.h"

namespace {

// Front() and Back() give an empty string for an empty list, so a missing answer shows up as a
// failed comparison instead of an access to an element that does not exist.
std::string Front(const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.front(); }
std::string Back(const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.back(); }

// Accepts the bare "ok" and an "ok" followed by a space and data, such as M105's "ok T:25.0 ...".
// The space keeps out words that merely begin with these letters.
bool IsOkLine(const std::string& line) { return line == "ok" || line.rfind("ok ", 0) == 0; }

// Holds one firmware and the simulated clock it runs on. Time passes only when a test moves it
// through runUntil() or sendAndWait(); send() and triggered() act at the present moment. A test
// that needs other options changes them and calls start() again, which builds a new firmware.
class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Builds the firmware from the current options, puts the clock back to 0 and throws away what
  // the reset prints, so the first replies a test sees belong to its own commands. Settings stored
  // with M500 are to be checked through firmware->reset() instead, which keeps the same object.
  void start() {
    firmware = std::make_unique<Firmware>(options);
    now = 0;
    firmware->reset(now);
    firmware->takeReplies();
  }

  // Sends the line at the present moment and returns what is answered at once.
  std::vector<std::string> send(const std::string& line) {
    // Arrival of the raw bytes, line end included, is announced before the line itself is handed
    // over, both at the same time. Since the clock stands still, an empty result means the command
    // is waiting for something.
    firmware->bytesArrived(line + "\n", now);
    firmware->receiveLine(line, now);
    firmware->advance(now);
    return firmware->takeReplies();
  }

  // Lets simulated time run to t, waking the firmware wherever it asks; returns the replies.
  std::vector<std::string> runUntil(double t) {
    std::vector<std::string> replies;
    // Wakes due exactly at t are included: a move ending at 1.0 s is silent in runUntil(0.999) and
    // answered in runUntil(1.0). The next wake is asked for anew after each advance(), because
    // handling one event can schedule or cancel others.
    for (auto wake = firmware->nextWakeS(now); wake && *wake <= t; wake = firmware->nextWakeS(now)) {
      // A wake that is already overdue is handled at the present time, so the clock does not run
      // backwards inside the loop.
      now = std::max(now, *wake);
      firmware->advance(now);
      for (std::string& r : firmware->takeReplies()) replies.push_back(std::move(r));
    }
    // Time reaches t even when nothing was due, and temperatures and positions read afterwards
    // belong to that moment. Callers must pass a t that is not before now.
    now = t;
    firmware->advance(now);
    for (std::string& r : firmware->takeReplies()) replies.push_back(std::move(r));
    return replies;
  }

  // Sends the command and lets time run until its "ok"; returns every line up to it.
  std::vector<std::string> sendAndWait(const std::string& line, double limitS = 1000) {
    std::vector<std::string> replies = send(line);
    // Any "ok" ends the wait, also that of an earlier command still pending, so the result is
    // clear only when nothing else is outstanding. Replies given at the same moment as the "ok"
    // are returned with it.
    while (std::none_of(replies.begin(), replies.end(), IsOkLine)) {
      const auto wake = firmware->nextWakeS(now);
      // The limit is a point on the simulated clock, not a duration: at 900 s the default leaves
      // 100 s. With no wake left or the next one beyond the limit, the lines gathered so far are
      // dropped and an empty list marks the failure.
      if (!wake || *wake > limitS) return {};
      for (std::string& r : runUntil(*wake)) replies.push_back(std::move(r));
    }
    return replies;
  }

  bool triggered(const char* name) {
    // M119 goes out through send(), so the clock stands still and the endstop is read where the
    // carriage is now, even in the middle of a move.
    for (const std::string& line : send("M119")) {
      if (line.rfind(name, 0) == 0) return line.find("TRIGGERED") != std::string::npos;
    }
    // A missing endstop line is recorded as a failure but does not end the test; the false
    // returned lets a calling loop run on to its own limit.
    ADD_FAILURE() << "M119 must report " << name;
    return false;
  }

  // The speed test's probe: to the start point, out to the far end at the speed and back, then
  // creep toward the endstop in 0.5 mm steps (each move awaited with M400) until M119 reports it.
  // Returns the commanded position where the endstop was first seen, minus the reference point.
  double creepOffset(char axis, double speedMmS) {
    const double zOffset = options.settings.probeOffsetMm[kAxisZ];
    // Homing leaves Z at minus the probe offset, so an offset of -1.5 puts the reference at 1.5
    // mm. For X and Y it is 0.
    const double reference = axis == 'Z' ? -zOffset : 0.0;
    // The far end has to be distant: as ShortMovesStayReliableAtAnyFeedRate shows, a short move
    // does not get up to a speed that loses steps.
    const double farEnd = axis == 'Z' ? 30.0 : 200.0;
    // The creep runs at 2 mm/s on Z and 30 mm/s on the other axes, well below the speeds at which
    // steps are lost, so the measuring adds no error of its own.
    const double creepFeed = axis == 'Z' ? 120.0 : 1800.0;
    const std::string a(1, axis);
    const std::string endstop = std::string(1, static_cast<char>(std::tolower(axis))) + "_min";
    sendAndWait("G1 " + a + std::to_string(reference + 3));
    sendAndWait("G1 " + a + std::to_string(farEnd) + " F" + std::to_string(speedMmS * 60));
    // No F is given, so the way back uses the feed rate of the way out and the pair runs at the
    // speed under test.
    sendAndWait("G1 " + a + std::to_string(reference + 3));
    // The "ok" of a move comes when it is queued, not when it ends. Without M400 the first M119
    // would see the carriage still on its way.
    sendAndWait("M400");
    double position = reference + 3;
    // The endstop is read before the first step, so the search covers +3 mm down to -17 mm from
    // the reference. A carriage standing 2 mm nearer the endstop than commanded would be found at
    // +2. One already on it at the start gives +3, the largest result possible.
    for (int step = 0; step < 40 && !triggered(endstop.c_str()); ++step) {
      position -= 0.5;
      sendAndWait("G1 " + a + std::to_string(position) + " F" + std::to_string(creepFeed));
      sendAndWait("M400");
    }
    // When the endstop is never seen this gives -17, which fails the expectations for reliable and
    // for too fast speeds alike.
    return position - reference;
  }

  SimOptions options;
  std::unique_ptr<Firmware> firmware;
  double now = 0;
};

// ---- lost steps ----------------------------------------------------------------------------------

struct LostStepCase {
  char axis;
  double speedMmS;
  // True when speedMmS lies above the reliable speed of this axis.
  bool losesSteps;
};

// Names the case by axis and speed in the test list.
void PrintTo(const LostStepCase& c, std::ostream* os) { *os << c.axis << " at " << c.speedMmS << " mm/s"; }

// FirmwareTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LostStepProbe : public FirmwareTest, public ::testing::WithParamInterface<LostStepCase> {};

TEST_P(LostStepProbe, CreepFindsTheEndstopWhereTheLostStepsPutIt) {
  const LostStepCase c = GetParam();
  // The speed test raises the feed limit to the speed under test first.
  sendAndWait(std::string("M203 ") + c.axis + std::to_string(c.speedMmS));
  // Homing comes before the probe so that the commanded position and the carriage agree at the
  // start and any offset found comes from the fast pair.
  sendAndWait("G28");
  const double offset = creepOffset(c.axis, c.speedMmS);
  if (c.losesSteps) {
    // The smallest loss is 2 mm, and a threshold of 1 mm leaves room for the 0.5 mm steps of the
    // creep. The reliable case below allows one such step either way.
    EXPECT_GE(offset, 1.0) << "after a too fast move away the endstop must be met well before the reference";
  } else {
    EXPECT_LE(std::fabs(offset), 0.5) << "a reliable speed must find the endstop at the reference point";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Axes, LostStepProbe,
    ::testing::Values(
        // X up to its reliable 420 mm/s keeps its steps
        LostStepCase{'X', 400, false},
        // just above: a shortfall of 2 mm, enough for the creep to see
        LostStepCase{'X', 430, true},
        // far above: the full 5 mm
        LostStepCase{'X', 900, true},
        // Y has its own limit, 380 mm/s
        LostStepCase{'Y', 370, false}, LostStepCase{'Y', 390, true},
        // Z works around minus the probe offset (1.5 mm) and is reliable up to 15 mm/s
        LostStepCase{'Z', 15, false}, LostStepCase{'Z', 16, true}, LostStepCase{'Z', 50, true}),
    [](const auto& info) {
      // Names such as X_400 need the cast: std::to_string of a double gives "400.000000", and
      // gtest does not accept a dot in a test name.
      return std::string(1, info.param.axis) + "_" + std::to_string(static_cast<int>(info.param.speedMmS));
    });

TEST_F(FirmwareTest, HomingClearsLostSteps) {
  sendAndWait("M203 X600");
  sendAndWait("G28");
  // Fatal on purpose of the check that follows: if no steps were lost here, a zero offset after
  // the second homing would prove nothing.
  ASSERT_GE(creepOffset('X', 600), 1.0) << "the fast pair must lose steps";
  sendAndWait("G28");
  // The second probe runs at 200 mm/s, below the reliable 420, so it adds no loss of its own and
  // shows only what homing left behind.
  EXPECT_LE(std::fabs(creepOffset('X', 200)), 0.5) << "after homing the endstop must be where the firmware thinks";
}

TEST_F(FirmwareTest, ShortMovesStayReliableAtAnyFeedRate) {
  // The feed limit is raised to 900 mm/s first; otherwise the cap of M203 could be what keeps the
  // move reliable.
  sendAndWait("M203 X900");
  sendAndWait("G28");
  // 3 mm cannot be covered at 900 mm/s: the carriage never gets near its reliable speed.
  sendAndWait("G1 X3 F54000");
  // At 0.4 mm the smallest loss of 2 mm would already put the carriage on the endstop, so an open
  // endstop here shows that nothing was lost. Going on to 0 then has to close it.
  sendAndWait("G1 X0.4");
  sendAndWait("M400");
  EXPECT_FALSE(triggered("x_min")) << "a short fast move must not lose steps";
  sendAndWait("G1 X0");
  sendAndWait("M400");
  EXPECT_TRUE(triggered("x_min"));
}

TEST(Shortfall, GrowsFromTwoToFiveMillimetresAboveTheReliableSpeed) {
  EXPECT_EQ(ShortfallMm(420, 420), 0.0) << "at the reliable speed nothing is lost";
  // The loss jumps from 0 straight to 2 mm at the limit instead of growing from nothing, and the
  // limit itself still counts as reliable.
  EXPECT_NEAR(ShortfallMm(420.001, 420), 2.0, 1e-3) << "just above it the loss is 2 mm";
  // 630 is one and a half times 420, and 3.5 mm is halfway between 2 and 5, as on a straight line
  // that reaches the cap at twice the limit.
  EXPECT_NEAR(ShortfallMm(630, 420), 3.5, 1e-9);
  EXPECT_EQ(ShortfallMm(2000, 420), 5.0) << "the loss is capped at 5 mm";
}

// ---- timing of the answers -----------------------------------------------------------------------

TEST_F(FirmwareTest, PlannerAnswersFifteenMovesAtOnceAndTheNextWhenRoomFrees) {
  int oks = 0;
  // 1 s each: 10 mm at 10 mm/s, alternating direction.
  for (int i = 0; i < 16; ++i) {
    // F600 is given only on the even moves and stays in force for the odd ones, so all 16 take 1
    // s. The clock stands at 0 meanwhile, and no move can finish and free a place.
    for (const std::string& r : send(i % 2 == 0 ? "G1 X10 F600" : "G1 X0")) oks += IsOkLine(r);
  }
  EXPECT_EQ(oks, 15) << "the planner queue takes 15 moves without waiting";
  EXPECT_TRUE(runUntil(0.999).empty()) << "the 16th move must wait for the first to finish";
  EXPECT_EQ(runUntil(1.0), std::vector<std::string>{"ok"});
}

TEST_F(FirmwareTest, M114ReportsTheCommandedPositionAndM119TheCarriageMidMove) {
  sendAndWait("G28");
  sendAndWait("G1 X10 F600");
  sendAndWait("M400");
  send("G1 X0");  // 1 s back to the endstop
  runUntil(now + 0.5);
  const std::vector<std::string> position = send("M114");
  ASSERT_EQ(position.size(), 2u);
  // Half a second into the way back the carriage is at 5 mm: 5 × 80 steps/mm is the 400 counted,
  // while X already reads 0.00, the target. Z's 600 are the 1.5 mm left by homing at 400 steps/mm.
  EXPECT_EQ(position[0], "X:0.00 Y:0.00 Z:1.50 E:0.00 Count X:400 Y:0 Z:600")
      << "M114 gives the commanded position at once, the step count where the steppers are";
  EXPECT_FALSE(triggered("x_min")) << "mid-move the carriage is still 5 mm away";
  runUntil(now + 0.5);
  EXPECT_TRUE(triggered("x_min")) << "at the end of the move the endstop triggers";
}

TEST_F(FirmwareTest, OlderFirmwareAnswersM114AfterTheMoves) {
  // The option has to be set before start() builds the firmware the test talks to.
  options.m114WaitsForMoves = true;
  start();
  send("G1 X10 F600");
  EXPECT_TRUE(send("M114").empty()) << "M114 must wait for the move";
  const std::vector<std::string> replies = runUntil(1.0);
  ASSERT_EQ(replies.size(), 2u);
  // Only the X part is compared: 10.00 shows that the answer was formed after the move of 10 mm at
  // 10 mm/s had ended at 1.0 s.
  EXPECT_EQ(replies[0].rfind("X:10.00 ", 0), 0u);
}

TEST_F(FirmwareTest, WaitingCommandsHoldTheQueueAndSayBusyEveryTwoSeconds) {
  send("G4 S5");
  EXPECT_TRUE(send("M105").empty()) << "commands behind a dwell wait for it";
  const std::vector<std::string> replies = runUntil(5.0);
  // The dwell starts at 0, so the busy lines fall at 2 s and 4 s and its "ok" at 5 s. The held
  // M105 is answered at that same moment, after the "ok" and not before.
  EXPECT_EQ(replies, (std::vector<std::string>{"echo:busy: processing", "echo:busy: processing", "ok",
                                               "ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"}));
}

TEST_F(FirmwareTest, HomingTakesTimeAndSetsZToMinusTheProbeOffset) {
  sendAndWait("G1 X100 Y50 Z10 F6000");
  send("G28");
  const std::vector<std::string> replies = runUntil(30);
  // The checks below index from the end of the list, so too short an answer must stop the test
  // here.
  ASSERT_GE(replies.size(), 3u);
  EXPECT_EQ(replies[0], "echo:busy: processing") << "homing from far away takes more than 2 s";
  EXPECT_EQ(replies[replies.size() - 2], "X:0.00 Y:0.00 Z:1.50 E:0.00 Count X:0 Y:0 Z:600");
  EXPECT_EQ(Back(replies), "ok");
  EXPECT_TRUE(triggered("z_min")) << "after homing the probe rests on its switch point";

  // The offset is only stored by M851; Z takes the new value when it is homed again. The text is
  // cut right after the C of "Count", leaving the step counts out of the comparison.
  sendAndWait("M851 Z-2.25");
  const std::vector<std::string> rehomed = sendAndWait("G28 Z");
  ASSERT_GE(rehomed.size(), 2u);
  EXPECT_EQ(rehomed[rehomed.size() - 2].substr(0, 29), "X:0.00 Y:0.00 Z:2.25 E:0.00 C")
      << "a new probe offset takes effect at the next homing";
}

TEST_F(FirmwareTest, FeedRateIsCappedByM203) {
  sendAndWait("M203 X10");
  send("G1 X100 F60000");
  // F60000 asks for 1000 mm/s, and M203 holds it to 10. idleAtS() is a time on the simulated
  // clock, which still stands at 0, so it equals the duration of the move.
  EXPECT_DOUBLE_EQ(firmware->motion().idleAtS(), 10.0) << "100 mm at the 10 mm/s limit take 10 s";
}

TEST_F(FirmwareTest, RelativeAndAbsoluteMoves) {
  sendAndWait("G91");
  sendAndWait("G1 X5 Y-2");
  sendAndWait("G1 X5");
  sendAndWait("G90");
  sendAndWait("G1 Z3");
  // The two relative moves add up to X10, and Z3 after G90 is a position again. G91 and G90 leave
  // the position itself alone.
  EXPECT_EQ(Front(sendAndWait("M114")).substr(0, 27), "X:10.00 Y:-2.00 Z:3.00 E:0.");
}

// ---- heater --------------------------------------------------------------------------------------

TEST_F(FirmwareTest, HotEndHeatsAtAFewDegreesASecondAndM109WaitsForIt) {
  send("M104 S200");
  runUntil(10);
  // From 25 degrees, 10 s at 3 degrees a second give 55. M104 was answered at once, so M105 is not
  // held up by the heating.
  EXPECT_EQ(send("M105"), std::vector<std::string>{"ok T:55.0 /200.0 B:25.0 /0.0 @:0 B@:0"});
  send("M109 S200");
  // M109 starts at 10 s and needs 144 degrees at 3 a second, 48 s, so its "ok" is due at 58.0.
  // Stopping just short shows nothing but busy lines, the last at 56 s.
  const std::vector<std::string> heating = runUntil(57.99);
  EXPECT_TRUE(std::find(heating.begin(), heating.end(), "ok") == heating.end())
      << "M109 waits until the hot end is within 1 degree: 55 to 199 at 3 degrees a second take 48 s";
  EXPECT_EQ(Back(heating), "echo:busy: processing");
  EXPECT_EQ(runUntil(58.0), std::vector<std::string>{"ok"});
  // The wait goes on well past M109's "ok", which came at 199, so the hot end is at its full 200
  // when it is switched off and 10 s of cooling lead to 180.
  runUntil(100);
  send("M104 S0");
  runUntil(110);
  EXPECT_NEAR(firmware->hotEnd().tempC(now), 200 - 2 * 10, 0.5) << "it cools at 2 degrees a second";
}

TEST_F(FirmwareTest, ColdExtrusionIsRefusedButLeavesTheEPositionWhereAsked) {
  EXPECT_EQ(send("G1 E5 F120"), (std::vector<std::string>{"echo: cold extrusion prevented", "ok"}));
  // A refused extrusion books no time in the motion queue, although it is acknowledged like any
  // other move.
  EXPECT_EQ(firmware->motion().idleAtS(), 0.0) << "nothing moves";
  send("M104 S175");
  // From 25 to 175 degrees takes 50 s, so at 60 s the hot end is past the 170 needed.
  runUntil(60);
  EXPECT_EQ(send("G1 E10 F120"), std::vector<std::string>{"ok"}) << "at 170 degrees or more it extrudes";
  EXPECT_EQ(Front(sendAndWait("M114")).substr(0, 30), "X:0.00 Y:0.00 Z:0.00 E:10.00 C");
}

// ---- heated bed ----------------------------------------------------------------------------------

TEST_F(FirmwareTest, BedHeatsSlowerAndM190WaitsForIt) {
  send("M140 S60");
  runUntil(10);
  EXPECT_EQ(send("M105"), std::vector<std::string>{"ok T:25.0 /0.0 B:35.0 /60.0 @:0 B@:0"})
      << "the bed heats at 1 degree a second and is in every temperature report";
  send("M190 S60");
  EXPECT_TRUE(send("M105").empty()) << "commands behind M190 wait for it";
  const std::vector<std::string> heating = runUntil(33.99);
  // M190 starts at 10 s, so busy lines come at 12, 14 and so on up to 32 s: eleven of them. The
  // bed reaches 59 at 34 s, when the "ok" takes the place of another busy line.
  EXPECT_EQ(heating, std::vector<std::string>(11, "echo:busy: processing"))
      << "M190 waits until the bed is within 1 degree (35 to 59 take 24 s), busy every 2 s";
  EXPECT_EQ(runUntil(34.0), (std::vector<std::string>{"ok", "ok T:25.0 /0.0 B:59.0 /60.0 @:0 B@:0"}));
  send("M140 S0");
  runUntil(54);
  // 20 s after M140 S0 at half a degree a second, the bed has gone from 59 to 49.
  EXPECT_NEAR(firmware->bed().tempC(now), 59 - 0.5 * 20, 0.5) << "it cools at half a degree a second";
  EXPECT_EQ(sendAndWait("M140 S150"), std::vector<std::string>{"ok"});
  // The target of 150 is lowered without any message, so the "ok" alone does not tell the sender
  // that it was changed.
  EXPECT_EQ(firmware->bed().targetC(), 110) << "targets above the bed's limit are lowered to it";
}

// ---- PID tuning ----------------------------------------------------------------------------------

// A temperature report as the tuning prints it every 2 s: two decimals, targets 0, the powers.
constexpr char kTuningReport[] = " T:*.## /0.00 B:*.## /0.00 @:* B@:*";

// The words of a line, split at spaces.
std::vector<std::string> Words(const std::string& line) {
  // Reading with >> skips leading spaces, so " bias: 120 d: 100" gives "bias:" as word 0 and the
  // bias itself as word 1.
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct TuningCase {
  const char* name;
  const char* command;
  int cycles;
  const char* rule;          // the line before the constants
  const char* definePrefix;  // "#define DEFAULT_" or "#define DEFAULT_bed"
  const char* report;        // the command that reports the heater's constants
  // Whether the command carries U1, which makes the tuned constants take effect.
  bool useResult;
};

void PrintTo(const TuningCase& c, std::ostream* os) { *os << c.command; }

class PidTuningRun : public FirmwareTest, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(PidTuningRun, OscillatesTheCyclesAskedAndPrintsTheConstants) {
  const TuningCase c = GetParam();
  // Read before the tuning, to prove afterwards that a run without U1 left the constants as they
  // were.
  const std::string defaults = Front(sendAndWait(c.report));
  std::vector<std::string> lines = send(c.command);
  EXPECT_TRUE(send("M105").empty()) << "the tuning holds the commands behind it";
  // The empty line asks for nothing and only lets time run. M303's "ok" ends the wait, and M105's
  // answer, given at the same moment, comes along as the last line. The limit is raised because a
  // tuning can last longer than the default.
  for (std::string& line : sendAndWait("", 2000)) lines.push_back(std::move(line));  // up to M105's answer
  ASSERT_GE(lines.size(), 3u) << "the tuning must end with its ok";
  EXPECT_TRUE(Matches(Back(lines), "ok T:*.# /0.0 B:*.# /0.0 @:0 B@:0"))
      << "the held command is answered after the tuning, with the heaters off: " << Back(lines);
  // With M105's answer removed, the list ends with the "ok" of M303 itself, which the check of the
  // last five lines relies on.
  lines.pop_back();
  EXPECT_EQ(Front(lines), "PID Autotune start");
  EXPECT_TRUE(Matches(lines[1], kTuningReport)) << "a report right at the start: " << lines[1];

  int biasLines = 0, reports = 0, rules = 0;
  std::vector<std::string> lastConstants;  // Kp, Ki, Kd as printed
  // The first line, already compared, and the closing "ok" are left out of the walk.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (Matches(line, " bias: * d: * min: *.## max: *.## *")) {
      // The bias text has no line end: the next output continues its line.
      ++biasLines;
      const int bias = std::stoi(Words(line)[1]);
      EXPECT_TRUE(bias >= 20 && bias <= 235) << "the bias stays within the power limits: " << line;
      // Cuts the line at the space after the max value. " max: " is six characters long, so the
      // search starts at the number: from "... max: 203.75 Ku: 32.59 Tu: 54.92" remains " Ku:
      // 32.59 Tu: 54.92", with the leading space the patterns expect.
      const std::string rest = line.substr(line.find(' ', line.find(" max: ") + 6));
      if (biasLines <= 2) {
        EXPECT_TRUE(Matches(rest, kTuningReport)) << "the first two cycles continue with a report: " << line;
        continue;
      }
      EXPECT_TRUE(Matches(rest, " Ku: *.## Tu: *.##")) << line;
      // From the third cycle on, the bias line is followed by the rule and then the constants, so
      // two more lines must exist before they are read.
      ASSERT_LT(i + 2, lines.size());
      EXPECT_EQ(lines[i + 1], c.rule);
      const std::vector<std::string> words = Words(lines[i + 2]);
      ASSERT_TRUE(Matches(lines[i + 2], " Kp: *.## Ki: *.## Kd: *.##") && words.size() == 6) << lines[i + 2];
      // Overwritten in each cycle, so after the loop these are the constants of the last one,
      // which the defines and U1 must repeat. They are kept as printed text to avoid rounding
      // differences.
      lastConstants = {words[1], words[3], words[5]};
    } else if (Matches(line, kTuningReport)) {
      ++reports;
    } else if (line == c.rule) {
      ++rules;
    }
  }
  EXPECT_EQ(biasLines, c.cycles) << "one bias text for every cycle asked";
  // Five cycles give three sets of constants, four give two.
  EXPECT_EQ(rules, c.cycles - 2) << "constants from the third cycle on";
  EXPECT_GT(reports, 10) << "a report every 2 s";
  ASSERT_EQ(lastConstants.size(), 3u);
  for (const std::string& value : lastConstants) {
    EXPECT_GT(std::stod(value), 0.0) << value;
    EXPECT_TRUE(std::isfinite(std::stod(value))) << value;
  }

  const std::string prefix = c.definePrefix;
  // The closing block is five lines: the finish message, three defines and the "ok". The prefix
  // joins directly to the name, so the bed gets "#define DEFAULT_bedKp".
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h",
                      prefix + "Kp " + lastConstants[0], prefix + "Ki " + lastConstants[1],
                      prefix + "Kd " + lastConstants[2], "ok"}))
      << "the defines repeat the last constants";

  const std::string reported = Front(sendAndWait(c.report));
  // M301 and M304 print two decimals like the tuning does, so the reported line can be compared as
  // text with the constants taken from it.
  if (c.useResult) {
    EXPECT_EQ(reported, "  " + std::string(c.report) + " P" + lastConstants[0] + " I" + lastConstants[1] + " D" +
                            lastConstants[2])
        << "U1 makes the constants the heater's";
  } else {
    EXPECT_EQ(reported, defaults) << "without U1 the heater keeps its constants";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Heaters, PidTuningRun,
    ::testing::Values(
        TuningCase{"HotEnd", "M303 E0 S200 C5 U1", 5, " Classic PID ", "#define DEFAULT_", "M301", true},
        // the bed uses the rule without overshoot and defines with its own names
        TuningCase{"Bed", "M303 E-1 S60 C4 U1", 4, " No overshoot", "#define DEFAULT_bed", "M304", true},
        // the defaults: the hot end, 5 cycles, the result only printed
        TuningCase{"Defaults", "M303", 5, " Classic PID ", "#define DEFAULT_", "M301", false}),
    [](const auto& info) { return std::string(info.param.name); });

// As in the firmware, the constants come only from a third cycle: with fewer cycles asked it stops
// after the second, its finish glued to the bias text, and prints zeros.
TEST_F(FirmwareTest, TuningWithFewerThanThreeCyclesPrintsZeros) {
  const std::vector<std::string> lines = sendAndWait("M303 S150 C2 U1", 2000);
  ASSERT_GE(lines.size(), 6u);
  // Two cycles were run, so the bias text still waits for its line end when the tuning finishes,
  // and the finish message lands on the same line.
  EXPECT_TRUE(Matches(lines[lines.size() - 5],
                      " bias: * d: * min: *.## max: *.##PID Autotune finished! Put the last Kp, Ki and Kd "
                      "constants from below into Configuration.h"))
      << lines[lines.size() - 5];
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"#define DEFAULT_Kp 0.00", "#define DEFAULT_Ki 0.00", "#define DEFAULT_Kd 0.00",
                                      "ok"}));
  EXPECT_EQ(Front(sendAndWait("M301")), "  M301 P0.00 I0.00 D0.00") << "U1 takes even these";
}

TEST_F(FirmwareTest, M108StopsATuningAtOnceAndIsAcknowledgedInTurn) {
  send("M303 E0 S200 C5");
  send("M105");
  runUntil(20);  // still heating up: no bias text waiting for its line end
  const double stoppedAtC = firmware->hotEnd().tempC(now);
  const std::vector<std::string> stopped = send("M108");
  // The order is that of sending: M303 gives up and is acknowledged, which lets the held M105
  // answer, and M108 gets its own "ok" last.
  ASSERT_EQ(stopped.size(), 3u) << "M303's ok at once, then the held M105 and the M108 itself";
  EXPECT_EQ(stopped[0], "ok");
  EXPECT_TRUE(Matches(stopped[1], "ok T:###.# /0.0 B:25.0 /0.0 @:0 B@:0")) << "the heaters are off: " << stopped[1];
  EXPECT_EQ(stopped[2], "ok");
  // No report, busy line or second "ok" of the stopped tuning may appear during the next 80 s.
  EXPECT_TRUE(runUntil(100).empty()) << "nothing more of the tuning";
  EXPECT_LT(firmware->hotEnd().tempC(now), stoppedAtC - 50) << "the hot end cools";

  send("M109 S200");
  runUntil(now + 10);
  // The hot end is still heating after 10 s, so the first "ok" belongs to M109 and the second to
  // M108. Unlike a stopped tuning, a stopped wait leaves the heater on.
  EXPECT_EQ(send("M108"), (std::vector<std::string>{"ok", "ok"})) << "M108 ends a heating wait likewise";
  EXPECT_EQ(firmware->hotEnd().targetC(), 200) << "and leaves the target as it is";
  EXPECT_EQ(send("M108"), std::vector<std::string>{"ok"}) << "with nothing to stop it is only acknowledged";
}

struct TuningFaultCase {
  const char* name;
  TuningFault fault;
  const char* command;
  std::vector<std::string> end;  // the last lines
  // True when the fault stops the whole board, which then answers nothing until it is reset.
  bool halts;
};

void PrintTo(const TuningFaultCase& c, std::ostream* os) { *os << c.name; }

class PidTuningFault : public FirmwareTest, public ::testing::WithParamInterface<TuningFaultCase> {};

TEST_P(PidTuningFault, StrikesAfterTheFirstOvershoot) {
  const TuningFaultCase& c = GetParam();
  options.faults.tuning = c.fault;
  start();
  std::vector<std::string> lines = send(c.command);
  // Time is run to a fixed point because a halted board never sends an "ok"; sendAndWait() would
  // return an empty list and lose the lines to be checked.
  for (std::string& line : runUntil(1000)) lines.push_back(std::move(line));
  ASSERT_GT(lines.size(), c.end.size());
  EXPECT_EQ(Front(lines), "PID Autotune start");
  // The count is cast to a signed type since it is subtracted from an iterator, whose distances
  // are signed. The size check above keeps the range inside the list.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.end.size()), lines.end()), c.end);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("bias") != l.npos; }), 0)
      << "before the first cycle ends";
  if (c.halts) {
    EXPECT_TRUE(send("M105").empty()) << "a halted board says nothing more";
    firmware->reset(now);
    // A reset brings the halted board back, with "start" as the first thing it says.
    EXPECT_EQ(Front(firmware->takeReplies()), "start");
  } else {
    EXPECT_TRUE(Matches(Front(send("M105")), "ok T:*.# /0.0 B:*.# /0.0 @:0 B@:0")) << "the heaters are off";
  }
}

// The two faults that only end the tuning close with an "ok"; the two that halt the board end with
// the kill message and have none.
INSTANTIATE_TEST_SUITE_P(
    Faults, PidTuningFault,
    ::testing::Values(
        TuningFaultCase{"TooHigh", TuningFault::TooHigh, "M303 S200",
                        {"PID Autotune failed! Temperature too high", "ok"}, false},
        TuningFaultCase{"Timeout", TuningFault::Timeout, "M303 E-1 S60", {"PID Autotune failed! timeout", "ok"}, false},
        // the firmware ends the hot end's name with a line end and then the line again
        TuningFaultCase{"HeatingFailed", TuningFault::HeatingFailed, "M303 S200",
                        {"Error:Heating failed, system stopped! Heater_ID: E0", "", "echo:Heating Failed",
                         "Error:Printer halted. kill() called!"},
                        true},
        TuningFaultCase{"BedThermalRunaway", TuningFault::ThermalRunaway, "M303 E-1 S60",
                        {"Error:Thermal Runaway, system stopped! Heater_ID: bed", "echo:THERMAL RUNAWAY",
                         "Error:Printer halted. kill() called!"},
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands answered at once: PID constants, tunings refused before they start, the fan.
struct ImmediateCase {
  const char* name;
  std::vector<std::string> commands;  // all sent; the answer to the last is checked
  std::vector<std::string> reply;
};

void PrintTo(const ImmediateCase& c, std::ostream* os) { *os << c.name; }

class ImmediateAnswer : public FirmwareTest, public ::testing::WithParamInterface<ImmediateCase> {};

TEST_P(ImmediateAnswer, IsTheFirmwaresText) {
  std::vector<std::string> reply;
  // Each answer replaces the one before, so only the last is compared. The clock does not move,
  // and a command that had to wait would show up as an empty reply.
  for (const std::string& command : GetParam().commands) reply = send(command);
  EXPECT_EQ(reply, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ImmediateAnswer,
    ::testing::Values(
        ImmediateCase{"HotEndPid", {"M301"}, {"  M301 P22.20 I1.08 D114.00", "ok"}},
        ImmediateCase{"BedPid", {"M304"}, {"  M304 P10.00 I0.02 D305.40", "ok"}},
        // only the constants given change
        ImmediateCase{"HotEndPidSet", {"M301 P30.5 D90", "M301"}, {"  M301 P30.50 I1.08 D90.00", "ok"}},
        ImmediateCase{"BedPidSet", {"M304 I0.5", "M304"}, {"  M304 P10.00 I0.50 D305.40", "ok"}},
        ImmediateCase{"PidSetIsOnlyAcknowledged", {"M301 P30"}, {"ok"}},
        ImmediateCase{"BadHeaterId", {"M303 E1 S200"}, {"PID Autotune failed! Bad heater id", "ok"}},
        // above the maximum less the margin: 260 for the hot end, 110 for the bed
        ImmediateCase{"HotEndTooHot", {"M303 E0 S261"}, {"PID Autotune failed! Temperature too high", "ok"}},
        ImmediateCase{"BedTooHot", {"M303 E-1 S111"}, {"PID Autotune failed! Temperature too high", "ok"}},
        ImmediateCase{"FanOn", {"M106 S255"}, {"ok"}}, ImmediateCase{"FanOff", {"M107"}, {"ok"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- settings, reset and halt --------------------------------------------------------------------

TEST_F(FirmwareTest, SettingsSurviveAResetOnlyWhenStored) {
  sendAndWait("M92 E98.94");
  firmware->reset(now);
  // What the reset prints is taken away here, or it would be the first line found by the next
  // Front().
  firmware->takeReplies();
  EXPECT_EQ(Front(sendAndWait("M92")), "  M92 X80.00 Y80.00 Z400.00 E93.00") << "unsaved values are lost";

  // The value has to be given again because the reset before dropped it. M500 then stores it
  // together with the probe offset, and the same firmware object must be reset to see them loaded.
  sendAndWait("M92 E98.94");
  sendAndWait("M851 Z-1.2");
  EXPECT_EQ(sendAndWait("M500"), (std::vector<std::string>{"echo:Settings Stored", "ok"}));
  firmware->reset(now);
  EXPECT_EQ(Back(firmware->takeReplies()), "echo:Stored settings retrieved");
  EXPECT_EQ(Front(sendAndWait("M92")), "  M92 X80.00 Y80.00 Z400.00 E98.94") << "the stored steps are loaded";
  EXPECT_EQ(Front(sendAndWait("M851")), "  M851 X0.00 Y0.00 Z-1.20 ; (mm)");
}

TEST_F(FirmwareTest, PidConstantsAreReportedByM503AndKeptWithTheOtherSettings) {
  sendAndWait("M301 P15.36 I3.01 D19.59");
  sendAndWait("M304 P17.56 I3.48 D59.11");
  const std::vector<std::string> report = sendAndWait("M503");
  const auto at = std::find(report.begin(), report.end(), "echo:  M203 X500.00 Y500.00 Z20.00 E50.00");
  // Makes sure the five lines after the feed rates exist before they are copied out; at + 6 is
  // then at most the end of the list.
  ASSERT_LT(at + 5, report.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 6),
            (std::vector<std::string>{"echo:; Hotend PID:", "echo:  M301 P15.36 I3.01 D19.59", "echo:; Bed PID:",
                                      "echo:  M304 P17.56 I3.48 D59.11", "echo:; Z-Probe Offset:"}))
      << "between the feed rates and the probe offset, as the firmware orders them";

  firmware->reset(now);
  firmware->takeReplies();
  EXPECT_EQ(Front(sendAndWait("M301")), "  M301 P22.20 I1.08 D114.00") << "unsaved constants are lost";
  // Only the bed's constants are set again and stored; the hot end's were lost in the reset just
  // before.
  sendAndWait("M304 P17.56 I3.48 D59.11");
  sendAndWait("M500");
  firmware->reset(now);
  firmware->takeReplies();
  EXPECT_EQ(Front(sendAndWait("M304")), "  M304 P17.56 I3.48 D59.11") << "stored constants are loaded";
}

TEST_F(FirmwareTest, M112HaltsAtOnceEvenBehindAWaitingCommand) {
  send("G4 S100");
  send("M105");
  // The dwell and the M105 behind it get no "ok" of their own: the kill message is all that comes.
  EXPECT_EQ(send("M112"), std::vector<std::string>{"Error:Printer halted. kill() called!"});
  // Runs past 100 s, the time the dwell would have ended, to show that the halt dropped it
  // together with the held command.
  EXPECT_TRUE(runUntil(200).empty()) << "a halted printer says nothing more";
  EXPECT_TRUE(send("M105").empty());
  firmware->reset(now);
  EXPECT_EQ(Front(firmware->takeReplies()), "start");
  EXPECT_EQ(send("M105").size(), 1u) << "a reset brings it back";
}

TEST_F(FirmwareTest, UnknownCommandsAreNamedAndAcknowledged) {
  // The comment and the space before it are cut off before the command is quoted. The "ok" still
  // follows, so a sender waiting for it can go on.
  EXPECT_EQ(send("M999 S1 ; reset"), (std::vector<std::string>{"echo:Unknown command: \"M999 S1\"", "ok"}));
}

// ---- bed levelling -------------------------------------------------------------------------------
// The default bed on the default 3×3 grid (10 to 190 mm): tilted 0.18 mm to the right, 0.09 mm to
// the front and bowed 0.2 mm at the corners. Reports as Marlin prints them, character for character.

using Lines = std::vector<std::string>;

TEST_F(FirmwareTest, BilinearG29ProbesAfterHomingAndM420ReportsTheSameGrid) {
  EXPECT_EQ(sendAndWait("G29"), (Lines{"echo:Home XYZ First", "ok"}));
  sendAndWait("G28");
  const double startS = now;
  const Lines probed = sendAndWait("G29");
  // Nine points at 2 s each make the 18 s; moving between them can only add to that.
  EXPECT_GE(now - startS, 18.0) << "two seconds a point";
  // Row 0 is the front. Its left point is -0.18 for the tilt, +0.09 for the front and +0.20 for
  // the bow at a corner, which gives +0.110. The middle of an edge gets half the bow, so the next
  // point is 0.09 + 0.10 = +0.190. The centre stays at 0.
  const Lines grid{"Bilinear Leveling Grid:", "      0      1      2", " 0 +0.110 +0.190 +0.470",
                   " 1 -0.080 +0.000 +0.280", " 2 -0.070 +0.010 +0.290"};
  // As many busy lines are expected as were received, so their exact number is left open, down to
  // the eight required below. The comparison still demands that all of them come before the grid,
  // with none between its rows.
  Lines expected(static_cast<std::size_t>(std::count(probed.begin(), probed.end(), "echo:busy: processing")),
                 "echo:busy: processing");
  EXPECT_GE(expected.size(), 8u);
  expected.insert(expected.end(), grid.begin(), grid.end());
  expected.push_back("ok");
  EXPECT_EQ(probed, expected);

  Lines reported = grid;
  reported.insert(reported.end(), {"echo:Bed Leveling ON", "echo:Fade Height 10.00", "ok"});
  EXPECT_EQ(sendAndWait("M420 V"), reported);
}

TEST_F(FirmwareTest, BilinearReportWithAPointMissingAndReportsBetweenItsRows) {
  options.bed.missing = {{1, 1}};
  // With a stored map, M420 V can be asked right after the start, without homing and probing
  // first.
  options.bed.stored = true;
  options.bed.reportsBetweenRows = true;
  start();
  const Lines report = sendAndWait("M420 V");
  ASSERT_GE(report.size(), 5u);
  EXPECT_EQ(report[2], " 0 +0.110 +0.190 +0.470");
  EXPECT_EQ(report[3].rfind(" T:", 0), 0u) << report[3];
  EXPECT_EQ(report[4], "echo:busy: processing");
  // The missing centre point fills a column as wide as a number, so the values after it stay in
  // line. The temperature report and the busy line push this row from index 3 to 5.
  EXPECT_EQ(report[5], " 1 -0.080  ===== +0.280");
}

TEST_F(FirmwareTest, UnifiedTopographyAndItsCsvForm) {
  options.bed.format = SimMeshFormat::kUnified;
  start();
  const Lines invalid = sendAndWait("M420 V");
  EXPECT_EQ(invalid[7], " 1 |   .       .       .    ") << "no map: every point missing";
  // Without a map the report still ends in an "ok", with slot -1 and levelling off, so the sender
  // must read the text to learn that there is none.
  EXPECT_EQ(Lines(invalid.end() - 6, invalid.end()), (Lines{"Mesh is invalid", "Storage slot: -1", "echo:Invalid mesh.",
                                                            "echo:Bed Leveling OFF", "echo:Fade Height 10.00", "ok"}));
  sendAndWait("G28");
  EXPECT_EQ(Back(sendAndWait("G29")), "ok") << "unified levelling's G29 prints no map unless asked with T";
  // The same bed as in the bilinear case, rounded to two decimals, but with the back row first and
  // row 0 at the bottom. A zero is printed without a sign here.
  EXPECT_EQ(sendAndWait("M420 V T0"),
            (Lines{"", "Bed Topography Report:", "", "    ( 10,190)      (190,190)", "        0       1       2      ",
                   " 2 | -0.07  +0.01  +0.29 ", "   |", " 1 | -0.08   0.00  +0.28 ", "   |",
                   " 0 |[+0.11] +0.19  +0.47 ", "        0       1       2      ", "    ( 10, 10)      (190, 10)", "",
                   "Mesh is valid", "Storage slot: 0", "echo:Bed Leveling ON", "echo:Fade Height 10.00", "ok"}));
  // The CSV form keeps the order from back to front and separates values by tabs, without row
  // numbers, plus signs or the corner positions.
  EXPECT_EQ(sendAndWait("M420 V T1"),
            (Lines{"", "Bed Topography Report for CSV:", "", "-0.07\t0.01\t0.29", "-0.08\t0.00\t0.28", "0.11\t0.19\t0.47",
                   "Mesh is valid", "Storage slot: 0", "echo:Bed Leveling ON", "echo:Fade Height 10.00", "ok"}));
}

TEST_F(FirmwareTest, MeshLevellingReportsItsMeasuredPoints) {
  options.bed.format = SimMeshFormat::kMesh;
  start();
  EXPECT_EQ(sendAndWait("G29"), (Lines{"Mesh Bed Leveling has no data.", "ok"}));
  options.bed.stored = true;
  // Without the bow only the tilt is left: the front left point is 0.09 - 0.18 = -0.09 and the
  // back right one 0.18 - 0.09 = +0.09, as the rows below show.
  options.bed.bowMm = 0;
  start();
  EXPECT_EQ(sendAndWait("M420 V"),
            (Lines{"Mesh Bed Level data:", "3x3 mesh. Z offset: 0.00000", "Measured points:", "        0        1        2",
                   " 0 -0.09000 +0.09000 +0.27000", " 1 -0.18000 +0.00000 +0.18000", " 2 -0.27000 -0.09000 +0.09000",
                   "echo:Bed Leveling OFF", "echo:Fade Height 10.00", "ok"}));
}

TEST_F(FirmwareTest, FirmwareWithoutLevellingKnowsNeitherCommand) {
  options.bed.format = SimMeshFormat::kNone;
  start();
  EXPECT_EQ(sendAndWait("G29"), (Lines{"echo:Unknown command: \"G29\"", "ok"}));
  // The parameters are quoted too: the message names the whole line sent, not just M420.
  EXPECT_EQ(sendAndWait("M420 V"), (Lines{"echo:Unknown command: \"M420 V\"", "ok"}));
}

}  // namespace
