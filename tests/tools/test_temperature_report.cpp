// The hot end's temperature answer read for the graph, the answer's lines told apart from the rest
// for the terminal, and the bounded ten-minute trace the graph draws.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/temperature_report.h"
#include "tools/temperature_trace.h"

namespace {

struct ReportCase {
  const char* name;
  const char* line;
  std::optional<double> measured;  // none: the line holds no hot-end reading
  std::optional<double> target;
  bool answersQuery;
};

class HotEndReport : public testing::TestWithParam<ReportCase> {};

TEST_P(HotEndReport, ReadsTheHotEndFieldAndItsTarget) {
  const ReportCase& c = GetParam();
  const std::optional<THotEndReading> reading = ReadHotEndReport(c.line);
  ASSERT_EQ(reading.has_value(), c.measured.has_value()) << "only a line with a hot-end \"T:\" field is a reading";
  if (reading) {
    EXPECT_EQ(reading->MeasuredC, *c.measured) << "the measured temperature follows \"T:\"";
    EXPECT_EQ(reading->TargetC, c.target) << "the target follows \"/\"; 0 means the heater is off";
  }
  EXPECT_EQ(AnswersTemperatureQuery(c.line), c.answersQuery)
      << "the acknowledgement and the reading answer a query; nothing else does";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HotEndReport,
    testing::Values(
        // Marlin acknowledges and reports in one line.
        ReportCase{"OkWithReport", "ok T:209.5 /210.0 B:60.0 /60.0 @:0 B@:0", 209.5, 210.0, true},
        // A report on a line of its own, the "ok" following.
        ReportCase{"ReportAlone", "T:24.8 /0.0 B:23.1 /0.0 @:0 B@:0", 24.8, std::nullopt, true},
        // Firmware that reports no target.
        ReportCase{"NoTarget", "ok T:180", 180.0, std::nullopt, true},
        // Several hot ends: the plain "T:" field is the active one, T0:/T1: are not taken for it.
        ReportCase{"NumberedExtruders", "ok T:200.0 /205.0 B:60 /60 T0:200.0 /205.0 T1:30.0 /0.0", 200.0, 205.0,
                   true},
        ReportCase{"OnlyNumberedField", "T0:200.0 /205.0", std::nullopt, std::nullopt, false},
        // A field name that merely ends in T is no hot-end field.
        ReportCase{"OtherFieldEndingInT", "echo:ET:12", std::nullopt, std::nullopt, false},
        ReportCase{"NoNumber", "T: /210", std::nullopt, std::nullopt, false},
        ReportCase{"PlainOk", "ok", std::nullopt, std::nullopt, true},
        ReportCase{"OkWithLineNumber", "ok N12 P15 B3", std::nullopt, std::nullopt, true},
        // Lines said while the query is out are not its answer.
        ReportCase{"Busy", "echo:busy: processing", std::nullopt, std::nullopt, false},
        ReportCase{"Error", "Error:Printer halted. kill() called!", std::nullopt, std::nullopt, false},
        ReportCase{"NotOk", "okay", std::nullopt, std::nullopt, false}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

THotEndReading At(double celsius) { return THotEndReading{celsius, 210.0}; }

TEST(TemperatureTrace, KeepsTheLastTenMinutesOfALongSession) {
  TTemperatureTrace trace;
  constexpr int kTwoHoursOfSeconds = 2 * 60 * 60;
  for (int second = 0; second <= kTwoHoursOfSeconds; ++second) trace.Add(second / 60.0, At(second % 250));

  const auto& samples = trace.Samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.back().Minutes, 120.0) << "the newest reading is kept";
  EXPECT_LE(samples.size(), 602u) << "one reading a second keeps ten minutes' worth and no more";
  EXPECT_LT(samples.front().Minutes, 110.0) << "one reading just before the window lets the line enter at its edge";
  EXPECT_GE(samples[1].Minutes, 110.0) << "everything else older than ten minutes is gone";
  EXPECT_EQ(trace.ViewStartMinutes(), 110.0) << "the view shows the last ten minutes";
  EXPECT_EQ(trace.ViewEndMinutes(), 120.0);
}

TEST(TemperatureTrace, ShowsTheFirstTenMinutesFromTheStart) {
  TTemperatureTrace trace;
  EXPECT_EQ(trace.ViewStartMinutes(), 0.0);
  trace.Add(0.0, At(25));
  trace.Add(3.5, At(120));
  EXPECT_EQ(trace.Samples().size(), 2u);
  EXPECT_EQ(trace.ViewStartMinutes(), 0.0) << "a young trace is drawn from its start";
  EXPECT_EQ(trace.ViewEndMinutes(), 10.0);
  trace.Clear();
  EXPECT_TRUE(trace.Samples().empty());
}

TEST(TemperatureTrace, AFloodOfAnswersStaysBounded) {
  TTemperatureTrace trace;
  // A hundred answers a second for ten minutes.
  for (int i = 0; i < 60000; ++i) trace.Add(i / 6000.0, At(200));
  EXPECT_EQ(trace.Samples().size(), TTemperatureTrace::kMaxSamples)
      << "however fast the printer answers, the graph keeps a bounded number of points";
  EXPECT_EQ(trace.Samples().back().Minutes, 59999 / 6000.0) << "the newest are the ones kept";
}

}  // namespace
