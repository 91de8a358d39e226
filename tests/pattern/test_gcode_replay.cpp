// The tests' G-code replay on literal G-code: the rules the print checks lean on.
#include <gtest/gtest.h>

#include <cmath>

#include "gcode_replay.h"

namespace {

// M83 makes E relative, then G90 turns it absolute along with the axes. E1 and E2 therefore lay 1
// mm each, and after the second M83 the last E2 lays 2 mm, 4 mm in all.
TEST(GcodeReplayTest, G90AfterM83MakesEAbsoluteAsMarlinDoes) {
  const TReplay replay = ReplayGcode(
      "G28\n"
      "G1 X0 Y0 Z0.2 F600\n"
      "M83\n"
      "G90\n"
      "G1 X10 E1\n"
      "G1 X20 E2\n"
      "M83\n"
      "G1 X30 E2\n");
  // ASSERT rather than EXPECT: with fewer extrusions the indexing below would read past the end of
  // the vector.
  ASSERT_EQ(replay.extrusions.size(), 3u);
  EXPECT_DOUBLE_EQ(replay.extrusions[0].e, 1);
  EXPECT_DOUBLE_EQ(replay.extrusions[1].e, 1) << "G90 set E absolute again: E2 after E1 is 1 mm";
  EXPECT_DOUBLE_EQ(replay.extrusions[2].e, 2);
  EXPECT_DOUBLE_EQ(replay.netEMm, 4);
  EXPECT_DOUBLE_EQ(replay.extrusions[2].feedMmS, 10) << "F is mm/min";
  EXPECT_TRUE(replay.problems.empty());
}

TEST(GcodeReplayTest, RetractionsAndTheirRecovery) {
  const TReplay replay = ReplayGcode(
      "M83\n"
      "G1 X0 Y0 Z0.2 F1200\n"
      "G1 E-4 F2400\n"
      "G1 X10\n"
      "G1 E4\n"
      "G1 X20 E0.5\n"            // 6: pushed back out first
      "G1 E-1\n"
      "G1 X30 E0.5\n"            // 8: extrudes while 1 mm is pulled back
      "G1 E1\n"
      "M207 S2.5 F2400\n"
      "G10\n"
      "G10\n"                    // a second G10 does nothing
      "G1 X40 E0.5\n"            // 13: extrudes while retracted by firmware
      "G11\n"
      "G1 X50 E0.5 ; comment\n");
  ASSERT_EQ(replay.retractions.size(), 3u);
  EXPECT_DOUBLE_EQ(replay.retractions[0].lengthMm, 4);
  EXPECT_FALSE(replay.retractions[0].firmware);
  EXPECT_DOUBLE_EQ(replay.retractions[2].lengthMm, 2.5);
  EXPECT_TRUE(replay.retractions[2].firmware);
  EXPECT_EQ(replay.retractions[2].line, 11u);
  EXPECT_EQ(replay.extrusionsWhileRetracted, (std::vector<uint64_t>{8, 13}));
  // Only E words count, so G11 adds nothing: the sum is 7 mm, and less the 4 and 1 mm pulled back
  // by moves it leaves the net 2 mm below.
  EXPECT_DOUBLE_EQ(replay.positiveEMm, 4 + 0.5 + 0.5 + 1 + 0.5 + 0.5);
  EXPECT_DOUBLE_EQ(replay.netEMm, 2);
  EXPECT_TRUE(std::isnan(replay.states[9].firmwareRetractMm)) << "the firmware's own length until M207";
  EXPECT_DOUBLE_EQ(replay.states[10].firmwareRetractMm, 2.5);
  // Five 10 mm moves along X at 40 mm/s and 10 mm of E-only moves at 40 mm/s; the
  // first move starts from nowhere known and counts nothing.
  EXPECT_NEAR(replay.movesS, 5 * 10.0 / 40 + 10.0 / 40, 1e-9);
}

TEST(GcodeReplayTest, ValuesInForceByLine) {
  const TReplay replay = ReplayGcode(
      "M140 S60\n"
      "M104 S205\n"
      "M190 S60\n"
      "M109 R200\n"
      "M900 K0.04\n"
      "M106 S127.5\n"
      "M204 P800\n"
      "M107\n"
      "M104 S0\n");
  // Nine lines give ten states, because states[0] holds the values before the first line.
  ASSERT_EQ(replay.states.size(), 10u);
  EXPECT_EQ(replay.lineCount, 9u);
  EXPECT_DOUBLE_EQ(replay.states[1].bedC, 60);
  EXPECT_DOUBLE_EQ(replay.states[3].nozzleC, 205);
  EXPECT_DOUBLE_EQ(replay.states[4].nozzleC, 200) << "M109 R sets the target it waits for";
  EXPECT_DOUBLE_EQ(replay.states[4].k, 0);
  EXPECT_DOUBLE_EQ(replay.states[5].k, 0.04);
  // S runs to 255, so 127.5 / 255 is 50 %.
  EXPECT_DOUBLE_EQ(replay.states[6].fanPercent, 50);
  EXPECT_DOUBLE_EQ(replay.states[7].accelerationMmS2, 800);
  EXPECT_DOUBLE_EQ(replay.states[8].fanPercent, 0);
  EXPECT_DOUBLE_EQ(replay.states[9].nozzleC, 0);
  // M140 and M104 set a target without waiting; only M190 and M109 are listed.
  ASSERT_EQ(replay.waits.size(), 2u);
  EXPECT_TRUE(replay.waits[0].bed);
  EXPECT_EQ(replay.waits[1].line, 4u);
  EXPECT_DOUBLE_EQ(replay.waits[1].targetC, 200);
}

TEST(GcodeReplayTest, HomingForgetsThePositionAndLayersStack) {
  const TReplay replay = ReplayGcode(
      "G28\n"
      "G91\n"
      "G1 Z5 F600\n"            // 3: relative along an axis not known
      "G90\n"
      "M83\n"
      "G1 Z0.25\n"
      "G1 X5 Y5\n"
      "G1 X10 E.5\n"
      "G1 Z.45\n"
      "G1 X5 E.5\n"
      "G1 Z.25\n"
      "G1 X0 E.5\n"
      "M999\n"
      "G1 X-1 Y+2\n");
  ASSERT_EQ(replay.problems.size(), 2u);
  EXPECT_NE(replay.problems[0].find("line 3:"), std::string::npos);
  EXPECT_NE(replay.problems[1].find("M999"), std::string::npos);
  EXPECT_TRUE(std::isnan(replay.positions.front().x));
  ASSERT_EQ(replay.extrusions.size(), 3u);
  EXPECT_NEAR(replay.extrusions[0].layerMm, 0.25, 1e-9);
  // This bead runs back over the first one, so its layer is 0.45 − 0.25 = 0.2.
  EXPECT_NEAR(replay.extrusions[1].layerMm, 0.2, 1e-9);
  EXPECT_NEAR(replay.extrusions[2].layerMm, 0.25, 1e-9) << "a layer laid later low down rests on the bed";
  // The input also covers number forms such as E.5, X-1 and Y+2, without a leading zero or with a
  // sign.
  EXPECT_DOUBLE_EQ(replay.positions.back().x, -1);
  EXPECT_DOUBLE_EQ(replay.positions.back().y, 2);
}

// Layer height is judged at the place of the bead, not against the highest point so far. The fifth
// extrusion, at 0.4, lies over the flat bead at 0.2 and gets 0.2, although the neighbouring side
// already reached 0.35. The sixth, at 0.45, rests on the second at 0.25.
TEST(GcodeReplayTest, ASpiralLapRestsOnTheLapBelow) {
  // Two laps of a 10 mm square rising 0.2 mm a lap, from a flat layer at 0.2.
  const TReplay replay = ReplayGcode(
      "M83\n"
      "G1 X0 Y0 Z0.2 F600\n"
      "G1 X10 E1\n"
      "G1 Y10 Z0.25 E1\n"
      "G1 X0 Z0.3 E1\n"
      "G1 Y0 Z0.35 E1\n"
      "G1 X10 Z0.4 E1\n"
      "G1 Y10 Z0.45 E1\n");
  ASSERT_EQ(replay.extrusions.size(), 6u);
  EXPECT_NEAR(replay.extrusions[1].layerMm, 0.05, 1e-9) << "the first lap climbs off the flat layer";
  EXPECT_NEAR(replay.extrusions[4].layerMm, 0.2, 1e-9);
  EXPECT_NEAR(replay.extrusions[5].layerMm, 0.2, 1e-9);
}

TEST(GcodeReplayTest, LeadingComments) {
  // An empty line does not end the leading comments, but the first command does, so "later" is
  // left out.
  EXPECT_EQ(LeadingComments(";  first\n\n; 1: X0-1 Y0-1: a\nG28\n; later\n"),
            (std::vector<std::string>{"first", "1: X0-1 Y0-1: a"}));
}

}  // namespace
