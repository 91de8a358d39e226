// Which reply lines answer the quiet temperature query: scripted exchanges of commands sent and lines
// received, each line marked with whether the terminal shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/quiet_answers.h"

namespace {

// ">G91": a command sent; "~M105": the quiet query sent; "+line": a line the terminal shows;
// "-line": a line of the query's answer, left out.
struct ExchangeCase {
  const char* name;
  std::vector<std::string> steps;
};

class QuietAnswersExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(QuietAnswersExchange, LeavesOutExactlyTheQuerysAnswer) {
  TQuietAnswers answers;
  for (const std::string& step : GetParam().steps) {
    const std::string text = step.substr(1);
    switch (step.front()) {
      case '>': answers.Sent(text, false); break;
      case '~': answers.Sent(text, true); break;
      default:
        EXPECT_EQ(answers.IsQuietAnswer(text), step.front() == '-')
            << "\"" << text << "\" " << (step.front() == '-' ? "answers the query" : "is not the query's answer");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, QuietAnswersExchange,
    testing::Values(
        // Marlin acknowledges with the report in one line.
        ExchangeCase{"OkWithReport", {"~M105", "-ok T:209.5 /210.0 B:60.0 /60.0", "~M105", "-ok T:209.6 /210.0"}},
        // The report and then "ok"; a busy message or an error in between is shown.
        ExchangeCase{"ReportThenOk", {"~M105", "+echo:busy: processing", "-T:209.5 /210.0", "+Error:Heating failed", "-ok"}},
        // Commands nobody waits for are still unacknowledged when the query goes out: their "ok"s come
        // first and are shown.
        ExchangeCase{"EarlierCommandsOksFirst", {">G91", ">G1", "~M105", "+ok", "+ok", "-ok T:210.0 /210.0"}},
        // A command typed after the query is answered after it.
        ExchangeCase{"TypedAfterTheQuery", {"~M105", ">M105", "-ok T:209.5 /210.0", "+ok T:209.7 /210.0"}},
        ExchangeCase{"TypedBeforeTheQuery", {">M105", "~M105", "+ok T:209.5 /210.0", "-ok T:209.7 /210.0"}},
        // A typed M109 reports while it heats, before the query's turn: its reports and "ok" are shown.
        ExchangeCase{"HeatingWaitReports",
                     {">M109 S210", "~M105", "+T:150.0 /210.0 B:60.0 /60.0 W:?", "+T:200.0 /210.0 B:60.0 /60.0 W:?",
                      "+ok", "-ok T:210.0 /210.0"}},
        // An "ok" the printer never sent: the report that acknowledges the query shows whose turn it is.
        ExchangeCase{"LostOkIsNotCarriedOn", {">G1", "~M105", "-ok T:210.0 /210.0", "~M105", "-ok T:210.1 /210.0", ">G90", "+ok"}},
        // Nothing is pending: an "ok" or a report on its own is shown.
        ExchangeCase{"NothingSent", {"+ok", "+T:25.0 /0.0"}},
        // An answered query leaves the next lines alone.
        ExchangeCase{"AfterTheAnswer", {"~M105", "-ok T:25.0 /0.0", "+T:25.0 /0.0", "+ok"}}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST(QuietAnswers, ANewConnectionForgetsWhatWasAwaited) {
  TQuietAnswers answers;
  answers.Sent("M105", true);
  answers.Clear();
  EXPECT_FALSE(answers.IsQuietAnswer("ok")) << "an ok after reconnecting answers nothing sent before";
}

TEST(QuietAnswers, APrinterThatNeverAcknowledgesKeepsTheListBounded) {
  TQuietAnswers answers;
  answers.Sent("M105", true);
  for (std::size_t i = 0; i < TQuietAnswers::kMaxTracked; ++i) answers.Sent("G1", false);
  EXPECT_FALSE(answers.IsQuietAnswer("ok")) << "beyond the bound the oldest entries are forgotten";
}

}  // namespace
