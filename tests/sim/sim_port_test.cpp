// The printcal-sim program against an independent client on its pseudo-terminal: the greeting,
// reopening, the replies and their formats, motion in real (scaled) time, and its command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/line_pattern.h"
#include "sim/sim_client.h"

namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// The greeting of current firmware: no settings in it.
const std::vector<std::string> kBanner = {
    "start",
    "echo:printcal-sim virtual printer",
    "echo:Hardcoded Default Settings Loaded",
};

// The greeting of older firmware (--report-settings-at-boot): the settings report follows.
const std::vector<std::string> kReportingBanner = {
    "start",
    "echo:printcal-sim virtual printer",
    "echo:Hardcoded Default Settings Loaded",
    "echo:; Steps per unit:",
    "echo:  M92 X80.00 Y80.00 Z400.00 E93.00",
    "echo:; Max feedrates (units/s):",
    "echo:  M203 X500.00 Y500.00 Z20.00 E50.00",
    "echo:; Hotend PID:",
    "echo:  M301 P22.20 I1.08 D114.00",
    "echo:; Bed PID:",
    "echo:  M304 P10.00 I0.02 D305.40",
    "echo:; Z-Probe Offset:",
    "echo:  M851 X0.00 Y0.00 Z-1.50 ; (mm)",
};

// A sim with a high time scale and a client that has read the greeting.
class SimPortTest : public ::testing::Test {
 protected:
  // Starts the program, then connects, because the port's path is known only from the running
  // program. The greeting is checked by its line count alone, and reading it here leaves the first
  // exchange of a test with nothing but its own reply. The ASSERT returns from this helper only;
  // the calling test goes on, marked as failed.
  void open(const std::vector<std::string>& options) {
    sim = std::make_unique<SimProcess>(options);
    client = std::make_unique<PortClient>(sim->devicePath());
    ASSERT_EQ(client->readBanner().size(), kBanner.size()) << "the greeting comes when the port is opened";
  }

  // Whether the min endstop line for name ("x_min") reports TRIGGERED.
  bool triggered(const std::string& name) {
    // The rfind with position 0 is a prefix test, so "x_min" picks the line "x_min: TRIGGERED" and
    // compares it whole; any other state text gives false.
    for (const std::string& line : client->exchange("M119")) {
      if (line.rfind(name + ":", 0) == 0) return line == name + ": TRIGGERED";
    }
    // Without this failure a missing line would look like an open endstop, and the tests that
    // expect false would pass on it.
    ADD_FAILURE() << "M119 must report " << name;
    return false;
  }

  // Members are destroyed in reverse order, so the client closes its end of the port before the
  // program behind it is ended. Keep sim declared first.
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<PortClient> client;
};

// Each client lives in its own block, so the first port is closed before the second is opened. The
// same M105 answer is expected both times, which also shows that the second session starts with
// the first line of its own reply.
TEST(SimPort, GreetsEveryClientThatOpensThePort) {
  SimProcess sim({});
  std::this_thread::sleep_for(200ms);  // a client that comes later still gets the greeting
  {
    PortClient first(sim.devicePath());
    EXPECT_EQ(first.readBanner(), kBanner);
    EXPECT_EQ(first.exchange("M105"), std::vector<std::string>{"ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"});
    first.send("G4 S1");  // left unanswered: the next client must not see its "ok"
  }
  {
    PortClient second(sim.devicePath());  // reopened at once
    EXPECT_EQ(second.readBanner(), kBanner) << "reopening the port restarts the printer";
    EXPECT_EQ(second.exchange("M105"), std::vector<std::string>{"ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"})
        << "nothing of the first session leaks into the second";
  }
}

// One command and the complete answer expected for it, the closing ok included. A command that
// only acknowledges therefore has a one-line reply.
struct FormatCase {
  const char* command;
  std::vector<std::string> reply;  // patterns for Matches, one per line
};

// Names the case by its command in the test list.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.command; }

// SimPortTest already derives from ::testing::Test, so only the parameter interface is added here;
// TestWithParam would bring in a second Test base.
class ReplyFormat : public SimPortTest, public ::testing::WithParamInterface<FormatCase> {};

// Every case runs in a fresh fixture with its own program, so M500, G28 or M104 in one case cannot
// change what another case reads, and the order of the list does not matter.
TEST_P(ReplyFormat, MatchesWhatThePrintingProgramReads) {
  open({"--time-scale", "1000"});
  const FormatCase& c = GetParam();
  const std::vector<std::string> reply = client->exchange(c.command);
  // This has to stop the test on a mismatch: the loop below uses one index for both vectors and
  // would run past the end of the shorter one.
  ASSERT_EQ(reply.size(), c.reply.size()) << "the answer to " << c.command << " has a fixed number of lines";
  for (std::size_t i = 0; i < reply.size(); ++i) {
    EXPECT_TRUE(Matches(reply[i], c.reply[i])) << "line " << i << ": " << reply[i];
  }
}

// The expected numbers depend on each other. After G28 the nozzle stands at Z 1.50, the probe
// offset without its sign, and 1.50 mm at 400 steps per mm give the count Z:600. M92, M203 and
// M851 print the same values as the M503 report, but without the "echo:" prefix, so a changed
// default has to be changed in both places and in the greeting lists above.
INSTANTIATE_TEST_SUITE_P(
    Commands, ReplyFormat,
    ::testing::Values(
        // temperatures with one decimal, the ok in front
        FormatCase{"M105", {"ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"}},
        // the position and the step counts
        FormatCase{"M114", {"X:0.00 Y:0.00 Z:0.00 E:0.00 Count X:0 Y:0 Z:0", "ok"}},
        // the endstops; at power-on the carriage rests on them
        FormatCase{"M119",
                   {"Reporting endstop status", "x_min: TRIGGERED", "y_min: TRIGGERED", "z_min: TRIGGERED", "ok"}},
        // steps per mm without arguments: the command that sets them again, without "echo:"
        FormatCase{"M92", {"  M92 X80.00 Y80.00 Z400.00 E93.00", "ok"}},
        // the probe offset, with its unit
        FormatCase{"M851", {"  M851 X0.00 Y0.00 Z-1.50 ; (mm)", "ok"}},
        // the feed rate limits
        FormatCase{"M203", {"  M203 X500.00 Y500.00 Z20.00 E50.00", "ok"}},
        // storing the settings
        FormatCase{"M500", {"echo:Settings Stored", "ok"}},
        // the settings report
        FormatCase{"M503",
                   {"echo:; Steps per unit:", "echo:  M92 X80.00 Y80.00 Z400.00 E93.00",
                    "echo:; Max feedrates (units/s):", "echo:  M203 X500.00 Y500.00 Z20.00 E50.00",
                    "echo:; Hotend PID:", "echo:  M301 P22.20 I1.08 D114.00", "echo:; Bed PID:",
                    "echo:  M304 P10.00 I0.02 D305.40", "echo:; Z-Probe Offset:", "echo:  M851 X0.00 Y0.00 Z-1.50 ; (mm)", "ok"}},
        // the firmware's name and capabilities, as a host asks a printer that did not greet
        FormatCase{"M115",
                   {"FIRMWARE_NAME:* PROTOCOL_VERSION:1.0 * EXTRUDER_COUNT:1", "Cap:SERIAL_XON_XOFF:0", "Cap:EEPROM:1",
                    "Cap:AUTOREPORT_TEMP:1", "Cap:Z_PROBE:1", "Cap:EMERGENCY_PARSER:1", "Cap:HOST_ACTION_COMMANDS:1",
                    "Cap:PROMPT_SUPPORT:1", "Cap:SDCARD:0", "Cap:ADVANCED_OK:0", "ok"}},
        // the software endstops: on, and the limits they keep
        FormatCase{"M211", {"  M211 S1 ; ON", "  Min:  X0.00 Y0.00 Z0.00   Max:  X200.00 Y200.00 Z200.00", "ok"}},
        // homing reports where it ended
        FormatCase{"G28", {"X:0.00 Y:0.00 Z:1.50 E:0.00 Count X:0 Y:0 Z:600", "ok"}},
        // commands that only acknowledge
        FormatCase{"G90", {"ok"}}, FormatCase{"M84", {"ok"}}, FormatCase{"M104 S0", {"ok"}},
        // anything else
        FormatCase{"M42 P1", {"echo:Unknown command: \"M42 P1\"", "ok"}}),
    [](const auto& info) {
      // GoogleTest does not accept spaces in a parameter's name, so everything except letters and
      // digits is dropped: "M104 S0" becomes M104S0. The names must also be unique, so two cases
      // may not differ in punctuation alone.
      std::string name = info.param.command;
      name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }), name.end());
      return name;
    });

// Covers both ways to a setting, the command line and a command. With arguments M92 and M851
// answer only ok; without them they print the values, always with two decimals, so -1.2 comes back
// as Z-1.20.
TEST_F(SimPortTest, SettingsAreChangedAndReported) {
  open({"--time-scale", "1000", "--steps-e", "95", "--probe-z-offset", "-0.8"});
  EXPECT_EQ(client->exchange("M92"), (std::vector<std::string>{"  M92 X80.00 Y80.00 Z400.00 E95.00", "ok"}))
      << "the options set the reported values";
  // Only E is named, so the later report must still show X, Y and Z at 80, 80 and 400 while E goes
  // from 95.00 to 98.94.
  EXPECT_EQ(client->exchange("M92 E98.94"), std::vector<std::string>{"ok"});
  EXPECT_EQ(client->exchange("M851 Z-1.2"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Front(client->exchange("M92")), "  M92 X80.00 Y80.00 Z400.00 E98.94");
  EXPECT_EQ(Front(client->exchange("M851")), "  M851 X0.00 Y0.00 Z-1.20 ; (mm)");
}

// M900 follows the same pattern as M92: with K it sets and answers ok, without K it reports. The
// value is read back through M900 itself and through the settings report, so both must use the
// same stored K.
TEST_F(SimPortTest, LinearAdvanceOptionMakesM900SetReportAndListK) {
  open({"--time-scale", "1000", "--linear-advance"});
  EXPECT_EQ(client->exchange("M900"), (std::vector<std::string>{"echo:Advance K=0.00", "ok"}));
  EXPECT_EQ(client->exchange("M900 K0.06"), std::vector<std::string>{"ok"});
  EXPECT_EQ(client->exchange("M900"), (std::vector<std::string>{"echo:Advance K=0.06", "ok"}));
  const std::vector<std::string> report = client->exchange("M503");
  // Guards the iterator arithmetic below: report.end() - 3 is valid only if the report has at
  // least three lines.
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(report.end() - 3, report.end()),
            (std::vector<std::string>{"echo:; Linear Advance:", "echo:  M900 K0.06", "ok"}))
      << "the settings report lists K last";
}

// Traces one position through both modes. G28 ends at Z 1.5, the absolute move goes to X20 Y10,
// and the relative one adds -5 and 2, which gives X15 Y10 Z3.5. At 80, 80 and 400 steps per mm
// that is 1200, 800 and 1400 steps.
TEST_F(SimPortTest, MovesAbsoluteAndRelative) {
  open({"--time-scale", "1000"});
  client->exchange("G28");
  client->exchange("G1 X20 Y10 F6000");
  client->exchange("G91");
  client->exchange("G1 X-5 Z2");
  client->exchange("M400");  // the step counts are read once the moves are done
  EXPECT_EQ(Front(client->exchange("M114")), "X:15.00 Y:10.00 Z:3.50 E:0.00 Count X:1200 Y:800 Z:1400");
  // Back in absolute mode X1 means 1.00; had G91 stayed in force, the result would be 16.00. No
  // M400 is needed here, because only the commanded position is compared and not the step counts.
  client->exchange("G90");
  client->exchange("G1 X1");
  EXPECT_EQ(Front(client->exchange("M114")).substr(0, 6), "X:1.00");
}

// Separates two positions: M114 gives the target of the last accepted move, while M119 looks at
// where the carriage is. The slow move at unscaled time keeps the two apart long enough to be told
// from each other.
TEST_F(SimPortTest, M114AndM119AnswerAtOnceWhileTheCarriageMoves) {
  open({"--time-scale", "1"});
  // Real time: 100 mm at 10 mm/s take 10 s, far longer than the answers below may take.
  client->exchange("G1 X100 F600");
  const Clock::time_point sent = Clock::now();
  EXPECT_EQ(Front(client->exchange("M114")).substr(0, 8), "X:100.00") << "M114 reports the commanded position";
  EXPECT_FALSE(triggered("x_min")) << "the carriage has left the endstop";
  // Queued behind the first move, which is still running. The commanded X is 0 again at once,
  // although the carriage has yet to travel to 100 and back.
  client->exchange("G1 X0");
  EXPECT_EQ(Front(client->exchange("M114")).substr(0, 6), "X:0.00");
  EXPECT_FALSE(triggered("x_min")) << "M119 tells where the carriage really is: still on its way";
  // Waiting for the first move alone would take about 10 s and for both about 20 s, so a single
  // blocking query breaks this limit.
  EXPECT_LT(Clock::now() - sent, 10s) << "none of these answers may wait for the moves";
}

// M400 before each query is essential: M119 tells the state at that moment, so without the wait it
// could be read while the carriage is still on its way and the result would depend on timing.
TEST_F(SimPortTest, M400WaitsForTheMovesAndThenTheEndstopReadsTriggered) {
  open({"--time-scale", "100"});
  client->exchange("G28");
  client->exchange("G1 X0.5 F600");
  client->exchange("M400");
  EXPECT_FALSE(triggered("x_min")) << "0.5 mm above the switch point is open";
  client->exchange("G1 X0");
  client->exchange("M400");
  EXPECT_TRUE(triggered("x_min")) << "at 0 the endstop triggers";
  // After homing the software endstops hold X at 0. They are switched off so that the move to -1
  // really passes the switch point.
  client->exchange("M211 S0");
  client->exchange("G1 X-1");
  client->exchange("M400");
  EXPECT_TRUE(triggered("x_min")) << "without software endstops it goes below 0 and stays triggered";
}

TEST_F(SimPortTest, OlderFirmwareOptionMakesM114WaitForTheMoves) {
  open({"--time-scale", "20", "--m114-waits"});
  client->exchange("G1 X100 F600");  // 10 s simulated, 0.5 s real
  // The clock starts after the move's own ok, when a little of its 0.5 s has already passed. That
  // is why the check below asks for 400 ms and not for the full 500.
  const Clock::time_point sent = Clock::now();
  const std::vector<std::string> answer = client->exchange("M114");
  // The position is read as the line before the closing ok, counted from the end because the
  // number of lines in front of it varies. This keeps size() - 2 from wrapping around on a shorter
  // answer.
  ASSERT_GE(answer.size(), 2u);
  EXPECT_EQ(answer[answer.size() - 2].substr(0, 8), "X:100.00") << "busy messages may come first";
  EXPECT_GE(Clock::now() - sent, 400ms) << "M114 must come only once the move is done";
}

// Checks the scale on three things: a move, a dwell and the interval of the busy messages. The
// lower limits sit just under the computed times, while the upper one is wide, so that a slow
// machine passes but an unscaled move of 10 s does not.
TEST_F(SimPortTest, TimeScaleDividesEveryDuration) {
  open({"--time-scale", "100"});
  const Clock::time_point sent = Clock::now();
  client->exchange("G1 X100 F600");  // 100 mm at 10 mm/s: 10 s, a tenth of a second scaled
  client->exchange("M400");
  const auto moveTime = Clock::now() - sent;
  EXPECT_GE(moveTime, 95ms) << "the move takes its length over its speed, divided by the scale";
  EXPECT_LT(moveTime, 5s);

  const Clock::time_point dwell = Clock::now();
  // 30 s divided by 100 are 300 ms. With a busy message every 20 ms about 15 would fit in; the
  // check below asks for 3, which leaves room for coarse timers.
  const std::vector<std::string> waited = client->exchange("G4 S30");  // 0.3 s scaled
  EXPECT_GE(Clock::now() - dwell, 290ms);
  // busy every 2 simulated seconds: 0.02 s real
  EXPECT_GE(std::count(waited.begin(), waited.end(), "echo:busy: processing"), 3)
      << "busy messages come at the scaled pace";
}

// Lost steps cannot be seen in M114, which knows only what was commanded. They show in the
// difference between the commanded position and the place where the endstop triggers, and that is
// what creep measures.
TEST_F(SimPortTest, LostStepsShowInTheCreepAndHomingClearsThem) {
  open({"--time-scale", "200"});
  // The default limit for X is 500 mm/s and would cap the fast move below. F counts mm per minute,
  // so F36000 asks for 600 mm/s and needs the raised limit.
  client->exchange("M203 X600");
  client->exchange("G28");
  // The speed test's probe at 600 mm/s, above the reliable 420, with M400 before each endstop query.
  auto creep = [this] {
    // Expects the carriage to be commanded to X3 and walks down in steps of 0.5 until x_min
    // triggers, then returns the commanded position. Without loss that takes six steps to 0. If 2
    // mm were lost on the way out, the switch would already close at a commanded 2.0. The result 3
    // means it was closed before the first step, and the -5 limit ends the loop if it never
    // closes.
    client->exchange("M400");
    double position = 3;
    while (!triggered("x_min") && position > -5) {
      position -= 0.5;
      std::ostringstream move;
      move << "G1 X" << position << " F1800";
      client->exchange(move.str());
      client->exchange("M400");
    }
    return position;
  };
  client->exchange("G1 X3");
  client->exchange("G1 X200 F36000");
  client->exchange("G1 X3");
  EXPECT_GE(creep(), 1.0) << "steps lost moving away make the endstop trigger early";

  // Homing makes the commanded and the real position agree again, so the second run does not
  // inherit the loss of the first. F12000 is 200 mm/s, well under the 420 named above.
  client->exchange("G28");
  client->exchange("G1 X3");
  client->exchange("G1 X200 F12000");
  client->exchange("G1 X3");
  EXPECT_LE(std::abs(creep()), 0.5) << "after homing, a reliable speed finds the endstop at 0";
}

// The same extrusion is sent cold and hot, so only the temperature can explain the different
// answers. The refusal still ends with ok, which means that a host waiting for its acknowledgement
// is not left hanging.
TEST_F(SimPortTest, HotEndHeatsAndColdExtrusionIsRefused) {
  open({"--time-scale", "100"});
  EXPECT_EQ(client->exchange("G1 E5 F120"), (std::vector<std::string>{"echo: cold extrusion prevented", "ok"}));
  // M104 sets the target and returns, so the next M105 already shows 200.0 as the target while the
  // hot end is still warming up. M109 then replaces it by 180 and does wait.
  client->exchange("M104 S200");
  const std::vector<std::string> heating = client->exchange("M105");
  ASSERT_EQ(heating.size(), 1u);
  EXPECT_TRUE(Matches(heating[0], "ok T:*.# /200.0 B:25.0 /0.0 @:0 B@:0"));
  const std::vector<std::string> waited = client->exchange("M109 S180");  // about 52 s simulated
  EXPECT_NE(std::find(waited.begin(), waited.end(), "echo:busy: processing"), waited.end())
      << "M109 keeps the host informed while it waits";
  const std::string hot = Front(client->exchange("M105"));
  // The +2 skips "T:", and stod stops at the blank before the target: from "ok T:179.4 /180.0" it
  // takes 179.4.
  const double temperature = std::stod(hot.substr(hot.find("T:") + 2));
  EXPECT_GE(temperature, 179.0) << "M109 answers once the hot end is within 1 degree";
  EXPECT_EQ(client->exchange("G1 E5 F120"), std::vector<std::string>{"ok"});
}

// Runs one tuning to its end on the hot end and breaks off another on the bed. The first can use
// exchange, since its ok comes at the end; the second is sent without waiting, so that M108 can go
// out while it runs.
TEST_F(SimPortTest, PidTuningRunsAndM108StopsIt) {
  open({"--time-scale", "200"});
  const std::vector<std::string> tuning = client->exchange("M303 E0 S200 C3 U1");  // about 90 s simulated
  // Also makes the index size() - 4 below valid.
  ASSERT_GE(tuning.size(), 6u);
  EXPECT_EQ(Front(tuning), "PID Autotune start");
  EXPECT_TRUE(std::any_of(tuning.begin(), tuning.end(), [](const std::string& line) {
    return Matches(line, " bias: * d: * min: *.## max: *.## T:*.## /0.00 B:*.## /0.00 @:* B@:*");
  })) << "a bias text and the report after it arrive as one line";
  // The Kp line is found from the end, because the number of reports before it is not fixed: ok is
  // last, two more lines stand before it, and Kp is the fourth from the end.
  const std::string kp = tuning[tuning.size() - 4];
  ASSERT_TRUE(Matches(kp, "\\#define DEFAULT_Kp *.##")) << kp;
  EXPECT_EQ(tuning.back(), "ok");
  // Both sides are compared as text: the part of the M301 line before " I" and the last word of
  // the Kp line. If that word were 22.20, the expected text would be "  M301 P22.20". This works
  // because both are printed with two decimals.
  const std::string reported = Front(client->exchange("M301"));
  EXPECT_EQ(reported.substr(0, reported.find(" I")), "  M301 P" + kp.substr(kp.rfind(' ') + 1))
      << "U1 made the constants the hot end's";

  client->send("M303 E-1 S100");
  // Reading the start line first makes sure that the tuning is under way before M108 is sent.
  EXPECT_EQ(client->readLine(), "PID Autotune start");
  const std::vector<std::string> stopped = client->exchange("M108");  // up to M303's ok, reports before it
  ASSERT_FALSE(stopped.empty()) << "M108 ends the tuning with its ok";
  // This second ok has to be read. Left in the port, it would be taken for the end of the M105
  // answer below.
  EXPECT_EQ(client->readLine(), "ok") << "then comes the M108's own ok";
  EXPECT_TRUE(Matches(Front(client->exchange("M105")), "ok T:*.# /0.0 B:*.# /0.0 @:0 B@:0")) << "the heaters are off";
}

// M112 and the M105 after it are sent without exchange, because a halted printer gives no ok to
// wait for.
TEST_F(SimPortTest, M112HaltsUntilThePortIsReopened) {
  open({"--time-scale", "100"});
  client->send("M112");
  EXPECT_EQ(client->readLine(), "Error:Printer halted. kill() called!");
  client->send("M105");
  EXPECT_TRUE(client->linesWithin(1s).empty()) << "a halted printer stays silent";
  // Closes the old port before the new one is opened. With the assignment alone the new client
  // would be built first and the old one destroyed afterwards, so both would hold the port at once
  // and there would be no real reopening.
  client.reset();
  client = std::make_unique<PortClient>(sim->devicePath());
  EXPECT_EQ(client->readBanner(), kBanner);
  EXPECT_EQ(client->exchange("M105").size(), 1u) << "reopening the port restarts the printer";
}

// One program is opened twice, so the second greeting shows what survives a restart: only what
// M500 stored. A second program with the older greeting is read with WithSettings, as its greeting
// goes on after the three common lines.
TEST(SimGreeting, SettingsComeAtBootOnlyWithTheOlderGreeting) {
  SimProcess current({"--time-scale", "1000"});
  {
    PortClient client(current.devicePath());
    EXPECT_EQ(client.readBanner(), kBanner);
    EXPECT_TRUE(client.linesWithin(300ms).empty()) << "current firmware reports no settings at boot";
    client.exchange("M92 E98.5");
    client.exchange("M500");
  }
  {
    PortClient again(current.devicePath());
    const std::vector<std::string> banner = again.readBanner();
    ASSERT_FALSE(banner.empty());
    EXPECT_EQ(banner.back(), "echo:Stored settings retrieved") << "after M500 the restart loads the stored settings";
    EXPECT_EQ(Front(again.exchange("M92")), "  M92 X80.00 Y80.00 Z400.00 E98.50");
  }

  SimProcess older({"--time-scale", "1000", "--report-settings-at-boot"});
  PortClient client(older.devicePath());
  EXPECT_EQ(client.readBanner(PortClient::Greeting::WithSettings), kReportingBanner);
  EXPECT_EQ(client.exchange("M105"), std::vector<std::string>{"ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"});
}

// The counterpart of the restart on open: three clients in turn meet the same running board. The
// first leaves a dwell behind, the second finds the state kept and halts the board, and the third
// finds it restarted. No readBanner is called, since none of them is greeted.
TEST(SimNativeUsb, KeepsRunningAcrossOpensAndLosesWhatNobodyHears) {
  const std::string log = ::testing::TempDir() + "sim_native_usb.log";
  SimProcess sim({"--time-scale", "10", "--no-reset-on-open", "--log", log});
  {
    PortClient first(sim.devicePath());
    EXPECT_TRUE(first.linesWithin(300ms).empty()) << "a board that does not restart on open does not greet";
    EXPECT_EQ(first.exchange("M92 E98.5"), std::vector<std::string>{"ok"});
    // Homing sets Z to 1.50. Together with X20 from the next move this gives the position that the
    // second client must find again.
    ASSERT_FALSE(first.exchange("G28").empty());
    first.exchange("G1 X20 F6000");
    first.send("G4 S10");  // 1 s real; it ends while the port is closed
    EXPECT_EQ(first.readLine(), "echo:busy: processing") << "the dwell is under way when the client leaves";
  }
  // The dwell needs 1 s of real time, so after 1.5 s its ok has been given while nobody was
  // listening.
  std::this_thread::sleep_for(1500ms);
  std::ifstream transcript(log);
  std::vector<std::string> lost;
  for (std::string line; std::getline(transcript, line);) {
    // "lost: " has six characters, so the text kept is the bare reply, such as "ok", without the
    // time and the note's wording.
    if (Matches(line, "*reply lost: *")) lost.push_back(line.substr(line.find("lost: ") + 6));
  }
  ASSERT_GE(lost.size(), 2u) << "the dwell went on while the port was closed";
  EXPECT_EQ(lost.back(), "ok") << "and finished";
  // With ok as the last entry, all the others must be busy messages. std::ssize gives a signed
  // size, which matches the signed result of std::count.
  EXPECT_EQ(std::count(lost.begin(), lost.end(), "echo:busy: processing"), std::ssize(lost) - 1);
  {
    PortClient second(sim.devicePath());
    EXPECT_EQ(second.exchange("M105"), std::vector<std::string>{"ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"})
        << "no greeting and no ok of the dwell: what the board said while the port was closed is lost";
    EXPECT_EQ(Front(second.exchange("M92")), "  M92 X80.00 Y80.00 Z400.00 E98.50") << "unsaved settings stay";
    EXPECT_EQ(Front(second.exchange("M114")).substr(0, 21), "X:20.00 Y:0.00 Z:1.50") << "so do position and homing";
    second.send("M112");
    EXPECT_EQ(second.readLine(), "Error:Printer halted. kill() called!");
  }
  PortClient third(sim.devicePath());
  EXPECT_TRUE(third.linesWithin(300ms).empty()) << "the reset that revives a halted board greets before the port opens";
  // X20 and Z1.50 are back at 0, and the E98.5 that was never stored with M500 gives way to the
  // default 93.00 in the next check.
  EXPECT_EQ(Front(third.exchange("M114")).substr(0, 20), "X:0.00 Y:0.00 Z:0.00") << "the board has restarted";
  EXPECT_EQ(Front(third.exchange("M92")), "  M92 X80.00 Y80.00 Z400.00 E93.00");
}

// The two lists run in parallel: oks[i] belongs to commands[i]. They are compared as whole
// vectors, so a case with lists of different length fails.
struct AdvancedOkCase {
  const char* name;
  std::vector<std::string> commands;  // each awaited in turn
  std::vector<std::string> oks;       // the line that ends each answer
};

// Names the case in the test list.
void PrintTo(const AdvancedOkCase& c, std::ostream* os) { *os << c.name; }

class AdvancedOk : public ::testing::TestWithParam<AdvancedOkCase> {};

TEST_P(AdvancedOk, EveryOkTellsTheFreeSlots) {
  // Ten times real speed: a 100 mm move at 10 mm/s still holds its planner slot for a second.
  SimProcess sim({"--time-scale", "10", "--advanced-ok"});
  PortClient client(sim.devicePath());
  client.readBanner();
  std::vector<std::string> oks;
  for (const std::string& command : GetParam().commands) {
    const std::vector<std::string> answer = client.exchange(command);
    // back() on an empty vector is undefined, so a missing answer is replaced by a text that no
    // case expects. It then shows up in the comparison at the place of its command.
    oks.push_back(answer.empty() ? "(no ok)" : answer.back());
  }
  EXPECT_EQ(oks, GetParam().oks);
}

// In QueuedMoves the first move lasts 1 s real, so it still runs when the second is accepted: 15
// free slots become 14, then 13, and M400 waits until all 15 are free. In Numbered, M110 N11 makes
// 12 the next number, and 35 is the XOR of the characters of "N12 G90".
INSTANTIATE_TEST_SUITE_P(
    Commands, AdvancedOk,
    ::testing::Values(
        // an idle printer: 15 planner slots, 3 command slots besides the command acknowledged
        AdvancedOkCase{"Idle", {"G90"}, {"ok P15 B3"}},
        // a numbered line: its number comes first
        AdvancedOkCase{"Numbered", {"M110 N11", "N12 G90*35"}, {"ok P15 B3", "ok N12 P15 B3"}},
        // each queued move takes a planner slot until it is done
        AdvancedOkCase{"QueuedMoves", {"G1 X100 F600", "G1 X0", "M400"}, {"ok P14 B3", "ok P13 B3", "ok P15 B3"}},
        // homing ends with the planner empty
        AdvancedOkCase{"Homing", {"G28"}, {"ok P15 B3"}},
        // the temperature answer keeps its form
        AdvancedOkCase{"Temperature", {"M105"}, {"ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdvancedOkSlots, CommandSlotsCountTheLinesWaitingBehindABusyCommand) {
  SimProcess sim({"--time-scale", "1", "--advanced-ok"});
  PortClient client(sim.devicePath());
  client.readBanner();
  // Sent without waiting for any ok, so that G90 and G91 arrive during the 2 s dwell. With
  // exchange each would run alone and the count would never drop.
  for (const char* command : {"G4 S2", "G90", "G91"}) client.send(command);
  std::vector<std::string> oks;
  while (oks.size() < 3) {
    const std::optional<std::string> line = client.readLine();
    ASSERT_TRUE(line.has_value()) << "every command is acknowledged";
    // Busy messages of the dwell may come in between; only acknowledgements are collected.
    if (IsOk(*line)) oks.push_back(*line);
  }
  // Of 3 free slots G90 and G91 hold two when the dwell is acknowledged, which leaves 1. G91 alone
  // then leaves 2, and after it all 3 are free.
  EXPECT_EQ(oks, (std::vector<std::string>{"ok P15 B1", "ok P15 B2", "ok P15 B3"}))
      << "the lines read during the dwell hold command slots until they run";
}

// A case is a start configuration, a list of commands and the position they must lead to. The
// position is a pattern because M114 also prints E and the step counts, which these cases leave
// open.
struct SoftEndstopCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> commands;  // each awaited in turn
  const char* position;               // M114's answer (a pattern for Matches)
};

// Names the case in the test list.
void PrintTo(const SoftEndstopCase& c, std::ostream* os) { *os << c.name; }

class SoftEndstops : public ::testing::TestWithParam<SoftEndstopCase> {};

// Only the final position is compared, but every command on the way must be answered: a move
// beyond the range is shortened to the limit and still acknowledged.
TEST_P(SoftEndstops, KeepHomedAxesWithinTheirRange) {
  std::vector<std::string> options{"--time-scale", "1000"};
  options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
  SimProcess sim(options);
  PortClient client(sim.devicePath());
  client.readBanner();
  for (const std::string& command : GetParam().commands) {
    ASSERT_FALSE(client.exchange(command).empty()) << command << " is acknowledged, never refused";
  }
  const std::string position = Front(client.exchange("M114"));
  EXPECT_TRUE(Matches(position, GetParam().position)) << position;
}

// In JogZ the relative moves go from 1.5 to 0.5, then -0.5 is held at 0, and the third stays
// there. In SwitchedOnAgain the nozzle is already at -0.5 when the limits return, and the next
// move to -0.6 brings it up to 0.
INSTANTIATE_TEST_SUITE_P(
    Moves, SoftEndstops,
    ::testing::Values(
        // before homing the firmware does not know where the axes are and limits nothing
        SoftEndstopCase{"NotHomed", {}, {"G1 X-5 Z-2"}, "X:-5.00 Y:0.00 Z:-2.00 *"},
        // homed X and Y stop at 0
        SoftEndstopCase{"HomedXY", {}, {"G28", "G1 X-5 Y-3"}, "X:0.00 Y:0.00 Z:1.50 *"},
        // Z homed on the probe stands at 1.5 and jogs down to 0, not below
        SoftEndstopCase{"JogZ", {}, {"G28", "G91", "G1 Z-1", "G1 Z-1", "G1 Z-1"}, "X:0.00 Y:0.00 Z:0.00 *"},
        // only the homed axes are limited
        SoftEndstopCase{"OnlyHomedAxes", {}, {"G28 X", "G1 X-2 Z-2"}, "X:0.00 Y:0.00 Z:-2.00 *"},
        // the far ends, 200 mm unless told otherwise
        SoftEndstopCase{"FarEnds", {"--max-pos-x", "220"}, {"G28", "G1 X250 Y210 Z300"}, "X:220.00 Y:200.00 Z:200.00 *"},
        // M211 S0 lets the nozzle below the probe's trigger height
        SoftEndstopCase{"SwitchedOff", {}, {"G28", "M211 S0", "G1 Z-0.5"}, "X:0.00 Y:0.00 Z:-0.50 *"},
        // M211 S1 limits again
        SoftEndstopCase{"SwitchedOnAgain", {}, {"G28", "M211 S0", "G1 Z-0.5", "M211 S1", "G1 Z-0.6"},
                        "X:0.00 Y:0.00 Z:0.00 *"},
        // a firmware without them at start
        SoftEndstopCase{"OffAtStart", {"--no-soft-endstops"}, {"G28", "G1 X-1 Z-0.5"}, "X:-1.00 Y:0.00 Z:-0.50 *"},
        SoftEndstopCase{"OffAtStartSwitchedOn", {"--no-soft-endstops"}, {"G28", "M211 S1", "G1 X-1 Z-0.5"},
                        "X:0.00 Y:0.00 Z:0.00 *"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first block ends before the second client opens the port, and that reopening is the restart.
// Only Z is given another limit, so 180 must appear there while X and Y keep 200.
TEST(SoftEndstopReport, TellsTheStateAndTheLimitsAndARestartSwitchesThemBackOn) {
  SimProcess sim({"--time-scale", "1000", "--max-pos-z", "180"});
  {
    PortClient client(sim.devicePath());
    client.readBanner();
    client.exchange("G28");
    client.exchange("M211 S0");
    EXPECT_EQ(client.exchange("M211"), (std::vector<std::string>{
                                           "  M211 S0 ; OFF",
                                           "  Min:  X0.00 Y0.00 Z0.00   Max:  X200.00 Y200.00 Z180.00", "ok"}));
  }
  PortClient client(sim.devicePath());
  client.readBanner();
  EXPECT_EQ(Front(client.exchange("M211")), "  M211 S1 ; ON") << "the state is not kept across a restart";
  // Although the limits are on again, this move reaches -1.00: they apply to homed axes only, and
  // the restart has forgotten the homing.
  client.exchange("G1 Z-1");
  EXPECT_EQ(Front(client.exchange("M114")).substr(0, 21), "X:0.00 Y:0.00 Z:-1.00") << "nor is the homing";
}

TEST_F(SimPortTest, TranscriptHoldsEveryLineWithTimeAndDirection) {
  const std::string log = ::testing::TempDir() + "sim_transcript.log";
  open({"--time-scale", "100", "--log", log});
  client->exchange("M105");
  client->exchange("M114");
  // The client goes first and the program is then ended by closing its input, so the transcript is
  // read only after the session is over.
  client.reset();
  sim->closeStdin();
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto has = [&](const std::string& pattern) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Matches(l, pattern); });
  };
  // A bare * is a wildcard in these patterns, so the literal star that marks a note has to be
  // escaped.
  EXPECT_TRUE(has("*#.### \\* port opened")) << "notes are marked *, after the seconds since start";
  EXPECT_TRUE(has("*#.### > start")) << "sent lines are marked >";
  EXPECT_TRUE(has("*#.### < M105")) << "received lines are marked <";
  EXPECT_TRUE(has("*#.### > ok T:25.0 *"));
  EXPECT_TRUE(has("*#.### > X:0.00 *"));
}

TEST(SimProgram, LinksThePortAndRemovesTheLinkAtExit) {
  const std::string link = ::testing::TempDir() + "sim_port_link";
  // A link left by an earlier run of this test would change the starting point; a failure because
  // nothing is there does not matter.
  unlink(link.c_str());
  SimProcess sim({"--link", link});
  char target[256] = {};
  // readlink does not append a terminating zero. The buffer starts out zeroed and one byte is held
  // back, so target is always a proper string.
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << "--link makes a symlink";
  EXPECT_EQ(std::string(target), sim.devicePath());
  PortClient client(link);
  EXPECT_EQ(client.readBanner(), kBanner) << "the printer answers through the link";
  EXPECT_EQ(sim.terminate(), 0) << "SIGTERM ends the program normally";
  struct stat st {};
  // lstat looks at the link itself. stat would follow it and also fail on a link whose terminal
  // has vanished, so it could not show that the link was removed.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is gone after exit";
}

TEST(SimProgram, LeavesTheLinkOfARunningPrinterAlone) {
  const std::string link = ::testing::TempDir() + "sim_port_shared_link";
  unlink(link.c_str());
  SimProcess first({"--link", link});
  // The constructor reports a program that ends without offering a port by throwing. The checks
  // after it matter as much: the refused program also exits, and its cleanup must spare a link it
  // did not create.
  EXPECT_THROW(SimProcess({"--link", link}), std::runtime_error)
      << "a second printer must not take over the port name of one still running";
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0)
      << "the refused printer must not remove the running printer's link";
  EXPECT_EQ(std::string(target), first.devicePath()) << "the link still leads to the running printer";
  PortClient client(link);
  EXPECT_EQ(client.readBanner(), kBanner) << "the running printer still answers through its link";
}

TEST(SimProgram, ReplacesTheLinkLeftByAKilledRun) {
  const std::string link = ::testing::TempDir() + "sim_port_stale_link";
  unlink(link.c_str());
  // The target does not exist, which is the state a killed program leaves behind: its terminal is
  // gone, but nothing has removed the link.
  ASSERT_EQ(symlink("/dev/pts/this-run-was-killed", link.c_str()), 0);
  SimProcess sim({"--link", link});
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), sim.devicePath()) << "a link no running printer holds is replaced";
}

TEST(SimProgram, RefusesToReplaceAFileWithItsLink) {
  const std::string path = ::testing::TempDir() + "sim_not_a_link";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the program starts.
  std::ofstream(path) << "keep me";
  EXPECT_THROW(SimProcess({"--link", path}), std::runtime_error) << "the program must end without a port";
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me") << "an ordinary file is never overwritten";
}

// A parent that goes away closes the pipe, so this keeps a simulator from outliving the test that
// started it. The result 0 means a normal exit.
TEST(SimProgram, EndsWhenStandardInputCloses) {
  SimProcess sim({});
  EXPECT_EQ(sim.closeStdin(), 0);
}

}  // namespace
