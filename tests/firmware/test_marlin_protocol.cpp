// The print protocol on real firmware: a numbered stream through a noisy line (the bridge flips a
// bit in one byte of every few hundred the host sends) is answered with resend requests and ends
// exactly where it should; the firmware's ok carries the line number and its free slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "marlin_fixture.h"
#include "sim/line_pattern.h"
#include "sim/sim_client.h"

namespace {

using namespace std::chrono_literals;

TEST(MarlinProtocol, CorruptedBytesAreResentAndEveryLineRunsOnce) {
  MarlinPrinter printer({"--fresh", "--reset-on-open", "--corrupt-every", "250", "--seed", "3"});
  ASSERT_FALSE(printer.Port().isEmpty()) << "the bridge came up";
  PortClient client(printer.Port().toStdString());
  ASSERT_FALSE(client.readBanner().empty()) << "the firmware boots as the port opens";

  // Relative moves: a line lost or run twice would leave the head elsewhere.
  std::vector<std::string> commands = {"G91"};
  for (int i = 0; i < 30; ++i) commands.push_back("G1 X1 Y0.5 F6000");
  commands.push_back("M114");
  const int resends = StreamOneByOne(client, commands, 3s);
  EXPECT_GE(resends, 1) << "about one byte in 250 of some 700 was corrupted";

  const QStringList lines = printer.FirmwareLines();
  const auto has = [&](const char* pattern) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return Matches(l.toStdString(), pattern); });
  };
  EXPECT_TRUE(has("Resend: #*")) << printer.TrafficLog().toStdString();
  EXPECT_TRUE(has("ok N# P## B#")) << "advanced ok: the line number, free planner blocks and command slots";
  EXPECT_TRUE(has("X:30.00 Y:15.00 Z:0.00 E:0.00 Count *")) << printer.TrafficLog().toStdString();
}

}  // namespace
