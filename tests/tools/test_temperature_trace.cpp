// The hot end's temperature over the last ten minutes, as the graph keeps it: bounded in a session
// of any length.
#include <gtest/gtest.h>

#include "tools/temperature_trace.h"

namespace {

THotEndReading At(double celsius) { return THotEndReading{celsius, 210.0}; }

TEST(TemperatureTrace, KeepsTheLastTenMinutesOfALongSession) {
  TTemperatureTrace trace;
  constexpr int kTwoHoursOfSeconds = 2 * 60 * 60;
  // The inclusive bound makes the last reading 7200 / 60.0, exactly 120.0, so the checks below can
  // compare doubles for equality.
  for (int second = 0; second <= kTwoHoursOfSeconds; ++second) trace.Add(second / 60.0, At(second % 250));

  const auto& samples = trace.Samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.back().Minutes, 120.0) << "the newest reading is kept";
  // Seconds 6600 to 7200 are 601 readings inside the window, both ends counted; the one kept
  // before it makes 602.
  EXPECT_LE(samples.size(), 602u) << "one reading a second keeps ten minutes' worth and no more";
  EXPECT_LT(samples.front().Minutes, 110.0) << "one reading just before the window lets the line enter at its edge";
  EXPECT_GE(samples[1].Minutes, 110.0) << "everything else older than ten minutes is gone";
  EXPECT_EQ(trace.ViewStartMinutes(), 110.0) << "the view shows the last ten minutes";
  EXPECT_EQ(trace.ViewEndMinutes(), 120.0);
}

TEST(TemperatureTrace, ShowsTheFirstTenMinutesFromTheStart) {
  TTemperatureTrace trace;
  // An empty trace must already give a view start, as nothing has been added yet.
  EXPECT_EQ(trace.ViewStartMinutes(), 0.0);
  trace.Add(0.0, At(25));
  trace.Add(3.5, At(120));
  EXPECT_EQ(trace.Samples().size(), 2u);
  EXPECT_EQ(trace.ViewStartMinutes(), 0.0) << "a young trace is drawn from its start";
  // The view keeps its full ten-minute width although the newest reading is at 3.5.
  EXPECT_EQ(trace.ViewEndMinutes(), 10.0);
  trace.Clear();
  EXPECT_TRUE(trace.Samples().empty());
}

TEST(TemperatureTrace, AFloodOfAnswersStaysBounded) {
  TTemperatureTrace trace;
  // A hundred answers a second for ten minutes.
  for (int i = 0; i < 60000; ++i) trace.Add(i / 6000.0, At(200));
  // All 60000 readings fall between minute 0 and just under 10, so age alone would drop none; only
  // the cap on their number can.
  EXPECT_EQ(trace.Samples().size(), TTemperatureTrace::kMaxSamples)
      << "however fast the printer answers, the graph keeps a bounded number of points";
  EXPECT_EQ(trace.Samples().back().Minutes, 59999 / 6000.0) << "the newest are the ones kept";
}

}  // namespace
