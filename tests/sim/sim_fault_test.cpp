// The fault options of printcal-sim, seen from an independent client on its port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "sim/sim_client.h"

namespace {

using namespace std::chrono_literals;

// Starts the real program with one fault option or more per test and checks what a client sees on
// the port. Every test adds a time scale of 100, through this function or by hand. Most tests
// build a FaultySim, read the greeting so that its lines do not mix with the answers, then send
// commands and compare the lines that come back. Where silence is expected, linesWithin waits a
// fixed time and must return nothing.
std::vector<std::string> Scaled(std::vector<std::string> options) {
  options.push_back("--time-scale=100");
  return options;
}

// Starts the sim with the options and opens its port; the greeting is left unread.
struct FaultySim {
  explicit FaultySim(const std::vector<std::string>& options) : sim(Scaled(options)) {}
  // The order of the members matters: client needs the path from sim, and being declared last it
  // is destroyed first, which closes the port before the program ends.
  SimProcess sim;
  PortClient client{sim.devicePath()};
};

// Sends M114 count + 1 times and tells for the first count answers whether their "ok" came ('1')
// or not ('0'). The position line always comes, so no time-out decides anything.
std::string OkPattern(PortClient& client, int count) {
  for (int i = 0; i <= count; ++i) client.send("M114");
  std::string pattern;
  bool awaitingOk = false;  // a position line came; its ok would be next
  int positions = 0;
  // The extra command's position line settles the last answer. For count 2, the lines "X:", "ok",
  // "X:", "X:" give "10". After a time-out the pattern is shorter than count, which the callers
  // check.
  while (positions <= count) {
    const std::optional<std::string> line = client.readLine();
    if (!line) break;
    if (line->rfind("X:", 0) == 0) {
      if (awaitingOk) pattern += '0';
      awaitingOk = true;
      ++positions;
    } else if (*line == "ok" && awaitingOk) {
      pattern += '1';
      awaitingOk = false;
    }
  }
  return pattern.substr(0, static_cast<std::size_t>(count));
}

TEST(SimFaults, CrlfEndsEveryLineWithCarriageReturnAndLineFeed) {
  FaultySim f({"--crlf"});
  // readLine keeps the CR, so it shows here. exchange would not do in this test, because IsOk does
  // not accept "ok\r".
  EXPECT_EQ(f.client.readLine(), "start\r");
  f.client.readBanner();
  f.client.send("M114");
  EXPECT_EQ(f.client.readLine().value_or("").substr(0, 2), "X:");
  EXPECT_EQ(f.client.readLine(), "ok\r");
}

TEST(SimFaults, ChunkedRepliesArriveInSmallPiecesButWhole) {
  FaultySim f({"--fault-chunked", "--report-settings-at-boot"});
  // Empties the list of sizes, so that the count below covers the reads of the greeting alone.
  f.client.takeReadSizes();
  const std::vector<std::string> banner = f.client.readBanner(PortClient::Greeting::WithSettings);
  ASSERT_EQ(banner.size(), 13u) << "the pieces still make up the same lines";
  EXPECT_EQ(banner[4], "echo:  M92 X80.00 Y80.00 Z400.00 E93.00");
  EXPECT_GT(f.client.takeReadSizes().size(), 5u) << "the greeting of some 400 bytes comes in many reads";
}

TEST(SimFaults, DropOkLeavesOutOksWithTheGivenProbability) {
  FaultySim always({"--fault-drop-ok", "1"});
  always.client.readBanner();
  always.client.send("M114");
  always.client.send("M105");
  EXPECT_EQ(always.client.readLine().value_or("").substr(0, 2), "X:") << "the answer comes, only its ok is missing";
  // This is the very next line after the position, which proves that no ok came between the two.
  EXPECT_EQ(always.client.readLine(), "T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0") << "a temperature answer loses its ok prefix";
  EXPECT_TRUE(always.client.linesWithin(300ms).empty());

  FaultySim half({"--fault-drop-ok", "0.5", "--seed", "3"});
  half.client.readBanner();
  const std::string pattern = OkPattern(half.client, 40);
  ASSERT_EQ(pattern.size(), 40u);
  const auto answered = std::count(pattern.begin(), pattern.end(), '1');
  // About 20 of 40 oks are expected, so the bounds leave 14 on either side.
  EXPECT_GT(answered, 5) << "with probability 0.5 some oks come";
  EXPECT_LT(answered, 35) << "and some do not";
}

TEST(SimFaults, TheSameSeedDropsTheSameOks) {
  auto pattern = [](const std::string& seed) {
    FaultySim f({"--fault-drop-ok", "0.5", "--seed", seed});
    f.client.readBanner();
    return OkPattern(f.client, 24);
  };
  const std::string first = pattern("11");
  // Without this check two runs cut short by a time-out could compare equal.
  EXPECT_EQ(first.size(), 24u);
  EXPECT_EQ(first, pattern("11"));
}

TEST(SimFaults, ErrorAfterNCommandsSendsOneErrorLine) {
  FaultySim f({"--fault-error-after", "2"});
  f.client.readBanner();
  EXPECT_EQ(f.client.exchange("G90"), std::vector<std::string>{"ok"});
  EXPECT_EQ(f.client.exchange("G90"), std::vector<std::string>{"ok"});
  // The error line comes after the ok that ended exchange, so it is read by itself; otherwise the
  // next exchange would return it as part of its answer.
  const std::optional<std::string> error = f.client.readLine();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Error:", 0), 0u) << "the second command's ok is followed by an error line";
  EXPECT_EQ(f.client.exchange("G90"), std::vector<std::string>{"ok"}) << "and the printer goes on answering";
}

TEST(SimFaults, SilentAfterNCommandsUntilThePortIsReopened) {
  // The program must outlive its first client here, so FaultySim, which joins one client to one
  // program, is not used.
  SimProcess sim({"--time-scale=100", "--fault-silent-after", "1"});
  {
    PortClient client(sim.devicePath());
    client.readBanner();
    EXPECT_EQ(client.exchange("M105").size(), 1u);
    client.send("M105");
    EXPECT_TRUE(client.linesWithin(1s).empty()) << "after one command nothing more is answered";
  }
  // The inner scope has closed the first client by now, so this is a true reopening of the port.
  PortClient again(sim.devicePath());
  EXPECT_EQ(again.readBanner().size(), 3u) << "reopening restarts the printer and its count";
  EXPECT_EQ(again.exchange("M105").size(), 1u);
}

TEST(SimFaults, PidTuningFaultHaltsTheBoard) {
  FaultySim f({"--fault-pid-tuning", "thermal-runaway"});
  f.client.readBanner();
  f.client.send("M303 E0 S200 C5");
  std::vector<std::string> lines;
  for (auto line = f.client.readLine(); line; line = f.client.readLine()) {
    lines.push_back(*line);
    if (line->rfind("Error:Printer halted", 0) == 0) break;
  }
  // Guards the step back of four lines from the end, which needs at least four.
  ASSERT_GE(lines.size(), 4u) << "the tuning must end in a halt";
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"Error:Thermal Runaway, system stopped! Heater_ID: E0", "", "echo:THERMAL RUNAWAY",
                                      "Error:Printer halted. kill() called!"}));
  f.client.send("M105");
  EXPECT_TRUE(f.client.linesWithin(500ms).empty()) << "a halted board stays silent";
}

TEST(SimFaults, GarbageLinesComeBetweenTheReplies) {
  FaultySim f({"--fault-garbage", "1", "--report-settings-at-boot"});
  std::vector<std::string> lines;
  // The greeting has 13 lines and each comes after a line of noise, which makes 26: noise at even
  // indexes, replies at odd ones, the M851 line last at 25.
  while (lines.size() < 26) {
    const std::optional<std::string> line = f.client.readLine();
    ASSERT_TRUE(line.has_value());
    lines.push_back(*line);
  }
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_TRUE(std::none_of(lines[i].begin(), lines[i].end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        << "with probability 1 every reply line follows a line of noise";
  }
  EXPECT_EQ(lines[1], "start");
  EXPECT_EQ(lines[25], "echo:  M851 X0.00 Y0.00 Z-1.50 ; (mm)");
}

}  // namespace
