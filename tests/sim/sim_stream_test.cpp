// A host streaming numbered lines to the printcal-sim program over its port: resend requests after
// corrupted bytes, the receive buffer that is flushed by an error and overflows when overrun, and the
// protocol's other parts seen on the wire (reply delay, auto-report, restart, prompts).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "sim/line_pattern.h"
#include "sim/sim_client.h"

namespace {

using namespace std::chrono_literals;

// A transcript file of the test's own, removed at the end.
struct TranscriptFile {
  // The process number keeps test programs that run side by side apart. Tests within one process
  // share the path, one after the other. Declare the object before the SimProcess, so that the
  // file is removed after the program has ended.
  TranscriptFile() : path("/tmp/printcal-sim-stream-" + std::to_string(getpid()) + ".log") {}
  ~TranscriptFile() { unlink(path.c_str()); }
  // The lines with the mark ("=" run, "*" noted), without time and mark.
  std::vector<std::string> marked(char mark) const {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // The mark must stand near the start, right after the time, so a " = " later in a line's
      // text does not count. In "0.123 = N1 G28" it is found at 5, and the text starts 3
      // characters further, at "N1 G28".
      const std::size_t at = line.find(std::string(" ") + mark + " ");
      if (at != std::string::npos && at < 12) lines.push_back(line.substr(at + 3));
    }
    return lines;
  }
  std::string path;
};

// The transcript is the proof here: the client's view alone could not tell a line that ran twice
// from one that was resent properly.
TEST(SimStream, CorruptedBytesAreResentAndNoLineIsLostOrRunTwice) {
  TranscriptFile log;
  SimProcess sim({"--time-scale", "1000", "--corrupt-every", "97", "--seed", "5", "--log", log.path});
  PortClient client(sim.devicePath());
  client.readBanner();
  // Sets the last line number to 0, so the first streamed command is N1 and the expected list
  // below counts from i + 1.
  ASSERT_EQ(client.exchange("M110 N0").back(), "ok");
  std::vector<std::string> commands = {"G28", "G90", "M83"};
  for (int i = 1; i <= 150; ++i) {
    commands.push_back("G1 X" + std::to_string(10 + i % 50) + " Y" + std::to_string(20 + i % 7) +
                       " E0.05 F3000");
  }
  commands.insert(commands.end(), {"G92 E2", "G1 E0.5"});
  // The stream is roughly 150 lines of 30 bytes, so about 46 corrupted bytes are to be expected;
  // the check for more than 10 leaves ample room.
  const int resends = StreamOneByOne(client, commands, 500ms);
  EXPECT_GT(resends, 10) << "one byte in 97 is corrupted: many lines are refused";

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < commands.size(); ++i)
    expected.push_back("N" + std::to_string(i + 1) + " " + commands[i]);
  EXPECT_EQ(log.marked('='), expected) << "every numbered line ran once, in order";
  // The last move has i = 150: 150 % 50 is 0 and 150 % 7 is 3, hence X10 and Y23. G92 sets E to 2
  // and the relative 0.5 makes it 2.50.
  const std::string position = Front(client.exchange("M114"));
  EXPECT_TRUE(Matches(position, "X:10.00 Y:23.00 Z:1.50 E:2.50 Count *"))
      << "the last move's position, E relative from G92's: " << position;
}

TEST(SimStream, ARefusedLineFlushesWhatFollowedItInTheReceiveBuffer) {
  SimProcess sim({"--time-scale", "100"});
  PortClient client(sim.devicePath());
  client.readBanner();
  // One write: the bad line and two good ones behind it arrive together.
  client.send(FramedLine(1, "G90").substr(0, 8) + "*0\r\n" + FramedLine(2, "G91") + "\r\n" +
              FramedLine(3, "G90"));
  EXPECT_EQ(client.linesWithin(500ms),
            (std::vector<std::string>{"Error:checksum mismatch, Last Line: 0", "Resend: 1", "ok"}))
      << "the lines behind it were in the buffer the firmware dropped: no request for them";
  client.send(FramedLine(1, "G90"));
  EXPECT_EQ(client.readLine(), "ok");
}

TEST(SimStream, LinesBeyondAFullReceiveBufferAreLost) {
  TranscriptFile log;
  SimProcess sim({"--time-scale", "1", "--log", log.path});
  PortClient client(sim.devicePath());
  client.readBanner();
  client.send("G4 P500");
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += "M105\r\n";  // 240 bytes while the dwell holds the queue
  // The last line end is cut off because send adds one itself.
  client.send(burst.substr(0, burst.size() - 2));
  int temperatures = 0;
  for (const std::string& line : client.linesWithin(1500ms)) temperatures += line.rfind("ok T:", 0) == 0;
  // Three lines wait in the 4-slot queue behind the dwell, 21 whole ones in the 128-byte buffer.
  EXPECT_EQ(temperatures, 24) << "what did not fit was lost, as a serial ring overflows";
  const std::vector<std::string> notes = log.marked('*');
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                          [](const std::string& n) { return n.find("bytes lost") != std::string::npos; }));
}

// The five G90 fill the queue behind M109, so M108 cannot reach it and has to be recognised while
// still waiting in the receive buffer.
TEST(SimStream, M108EndsAHeatingWaitEvenBehindAFullQueue) {
  SimProcess sim({"--time-scale", "1"});
  PortClient client(sim.devicePath());
  client.readBanner();
  client.send("M109 S250");
  for (int i = 0; i < 5; ++i) client.send("G90");
  client.send("M108");
  std::vector<std::string> lines;
  while (std::optional<std::string> line = client.readLine(3s)) {
    lines.push_back(*line);
    // Seven acknowledgements are due: M109, five G90 and M108. Other lines, such as busy messages,
    // are collected but not counted.
    if (std::count(lines.begin(), lines.end(), "ok") == 7) break;
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ok"), 7)
      << "the wait ended at once; every line was answered";
}

TEST(SimStream, ReplyDelayHoldsEachLineButNotTheStream) {
  SimProcess sim({"--reply-delay-ms", "400"});
  PortClient client(sim.devicePath());
  client.readBanner();
  client.send("G90");
  client.send("G91");
  // Looks at half the delay, when nothing may have come yet; the next call then covers the time
  // when both replies are due.
  EXPECT_TRUE(client.linesWithin(200ms).empty()) << "the latency timer holds the reply";
  EXPECT_EQ(client.linesWithin(1s), (std::vector<std::string>{"ok", "ok"}));
}

TEST(SimStream, M155ReportsTheTemperaturesUntilSwitchedOff) {
  SimProcess sim({"--time-scale", "10"});
  PortClient client(sim.devicePath());
  client.readBanner();
  ASSERT_EQ(client.exchange("M155 S1").back(), "ok");
  int reports = 0;
  // 800 ms are 8 simulated seconds, so about 8 reports are due. Unlike the M105 answer they have
  // no ok in front and show two decimals.
  for (const std::string& line : client.linesWithin(800ms)) {
    EXPECT_TRUE(Matches(line, " T:25.00 /0.00 B:25.00 /0.00 @:0 B@:0")) << line;
    ++reports;
  }
  EXPECT_GE(reports, 3) << "one every simulated second";
  // Only checked for being non-empty, since one more report may slip in before the ok.
  ASSERT_FALSE(client.exchange("M155 S0").empty());
  EXPECT_TRUE(client.linesWithin(400ms).empty()) << "S0 switches the reports off";
}

TEST(SimStream, RestartAtLineGreetsAgainAndHostActionsAndPromptAnswersArrive) {
  TranscriptFile log;
  SimProcess sim({"--time-scale", "100", "--restart-at-line", "3", "--host-action",
                  "1:prompt_begin Filament runout", "--host-action", "1:prompt_button Continue",
                  "--host-action", "1:prompt_show", "--log", log.path});
  PortClient client(sim.devicePath());
  client.readBanner();
  EXPECT_EQ(client.exchange(FramedLine(1, "G90")), std::vector<std::string>{"ok"});
  EXPECT_EQ(client.linesWithin(300ms),
            (std::vector<std::string>{"//action:prompt_begin Filament runout",
                                      "//action:prompt_button Continue", "//action:prompt_show"}))
      << "the actions follow the line's ok";
  client.send("M876 S0");
  EXPECT_EQ(client.readLine(), "ok");
  EXPECT_EQ(client.exchange(FramedLine(2, "G90")), std::vector<std::string>{"ok"});
  // Sent without exchange, because the greeting comes here instead of an ok.
  client.send(FramedLine(3, "G90"));
  EXPECT_EQ(client.readBanner().front(), "start") << "the board restarted when line 3 arrived";
  const std::vector<std::string> notes = log.marked('*');
  EXPECT_NE(std::find(notes.begin(), notes.end(), "prompt answered: M876 S0"), notes.end());
}

}  // namespace
