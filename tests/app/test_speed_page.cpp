// Speed test page: refused starts, the commands of a run against a scripted printer, the channel
// wiring of the endstop query and the probe, and whole runs against the virtual printer with known
// lost-step limits, including an abort by disconnect in the middle of a run.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/pictures/speed_chart.h"
#include "app/printer/speed_test.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "tools/speed_params.h"

namespace {

const char* const kStartNotice = "Тест может занять длительное время, подождите, пожалуйста...";
const char* const kDoneNotice = "Выполнено, информация в журнале.";
// A complete M119 answer; without the closing ok the command would stay unacknowledged.
const char* const kAllOpen = "Reporting endstop status\nx_min: open\ny_min: open\nz_min: open\nok\n";
constexpr int kQuietMs = 300;  // long enough for a stray command to reach the printer

// Samples the page while a run is in progress (the run pumps events inside its waits).
class RunWatcher {
 public:
  explicit RunWatcher(QLabel* progress, QPushButton* button) {
    // The slot runs on the test's own thread whenever the run processes events, so it may read
    // widgets and flags without locks. Consecutive equal texts are stored once; a text that comes
    // and goes between two samples is missed.
    QObject::connect(&timer_, &QTimer::timeout, [this, progress, button] {
      const QString text = progress->text();
      if (!text.isEmpty() && (progressTexts.isEmpty() || progressTexts.last() != text)) progressTexts.append(text);
      if (button->isEnabled()) buttonEnabledDuringRun = true;
      if (TerminalLogEnabled) logEnabledDuringRun = true;
      // Called last, after the sample is recorded, because the handler may act on the page, such
      // as disconnecting in the middle of a run.
      if (onSample) onSample(text);
    });
    // The timer fires only while events are processed. Made directly before the click, a watcher
    // therefore takes no sample before the run starts.
    timer_.start(5);
  }
  // Called once the run has returned: idle states no longer count.
  void Stop() { timer_.stop(); }

  QStringList progressTexts;
  bool buttonEnabledDuringRun = false;
  bool logEnabledDuringRun = false;
  std::function<void(const QString& progress)> onSample;

 private:
  QTimer timer_;
};

class SpeedPageTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(5);
  }

  // The map sorts its names by pointer, not by text, so the entries are filled in no fixed order.
  // Entries not named keep what they had.
  void SetEntries(const std::map<const char*, const char*>& entries) {
    for (const auto& [name, text] : entries) Find<QLineEdit>(name)->setText(QString::fromUtf8(text));
  }
  void CheckAxes(bool x, bool y, bool z) {
    Find<QCheckBox>("CheckBoxTestSpeedX")->setChecked(x);
    Find<QCheckBox>("CheckBoxTestSpeedY")->setChecked(y);
    Find<QCheckBox>("CheckBoxTestSpeedZ")->setChecked(z);
  }
  QPushButton* StartButton() { return Find<QPushButton>("ButtonSpeedTest"); }
  QLabel* Progress() { return Find<QLabel>("LabelSpeedTestProgress"); }

  // The run is over and everything it switched off is back.
  void ExpectIdle() {
    EXPECT_TRUE(StartButton()->isEnabled()) << "the start button is enabled again after a run";
    EXPECT_TRUE(TerminalLogEnabled) << "the terminal log is switched on again after a run";
    EXPECT_TRUE(Progress()->text().isEmpty()) << "the progress display is cleared at the end";
  }

  QStringList ResultLines() {
    // The two beginnings cover a found speed ("Определена") and a message about an axis ("Ось ").
    // The closing warning about M203 starts differently and is not counted, so the tests look for
    // it in TerminalLines.
    return TerminalLines().filter(QRegularExpression(QStringLiteral("^(Определена|Ось )")));
  }
};

// Against a scripted printer that acknowledges everything.
class SpeedPageScriptedTest : public SpeedPageTest {
 protected:
  void SetUp() override {
    SpeedPageTest::SetUp();
    printer.SetResponder([this](const std::string& line) { return Reply(line); });
  }

  // The answers are given while the run waits for them, so G90, sent near the beginning, is the
  // moment to note how the page looks during a run. M119 and M503 take their answers from members,
  // which a test may change between two commands.
  std::string Reply(const std::string& line) {
    if (line == "G90") {
      noticeDuringRun = NoticeText();
      buttonEnabledDuringRun = StartButton()->isEnabled();
      logEnabledDuringRun = TerminalLogEnabled;
    }
    if (line == "M119") return endstops;
    if (line == "M503") return settingsReport;
    return "ok\n";
  }

  // The greeting is written after the terminal reports the open port, so that it is not sent
  // before the program is reading. A test can append further reports to it.
  void GoOnline(const std::string& bootReport = "start\n") {
    ConnectTo(printer.SlavePath());
    ASSERT_TRUE(WaitForTerminalLine("COM PORT OPEN")) << "the port must open";
    printer.Write(bootReport);
    ASSERT_TRUE(WaitOnline()) << "the printer greeting with start must take it online";
  }

  // Every command the printer received until it has been quiet for a while.
  std::vector<std::string> Commands() {
    // Reading takes the lines out of the queue, so a second call returns what came since the
    // first. The list ends when kQuietMs pass without a line, so an empty list means that the
    // printer heard nothing for that time.
    std::vector<std::string> commands;
    while (const std::optional<std::string> line = printer.NextLine(kQuietMs)) commands.push_back(*line);
    return commands;
  }

  PtyPeer printer;
  std::string endstops = kAllOpen;
  std::string settingsReport = "echo:  M203 X300.00 Y300.00 Z5.00 E25.00\nok\n";
  QString noticeDuringRun;
  // Both start as true, the failing value, so a run that does not reach G90 cannot pass the checks
  // for false.
  bool buttonEnabledDuringRun = true;
  bool logEnabledDuringRun = true;
};

// Entries the run refuses: nothing is sent and the button stays usable.
struct RefusalCase {
  // GoogleTest appends this to the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  const char* entry;
  const char* text;
  const char* notice;
};

class SpeedPageRefusal : public SpeedPageScriptedTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SpeedPageRefusal, FlagsTheEntryAndSendsNothing) {
  const RefusalCase& c = GetParam();
  // The printer is online first, so that the refusal comes from the entry and not from a missing
  // link.
  GoOnline();
  SetEntries({{c.entry, c.text}});
  StartButton()->click();

  EXPECT_EQ(NoticeText(), QString::fromUtf8(c.notice).trimmed()) << "the faulty entry is flagged with its reason";
  EXPECT_TRUE(Commands().empty()) << "a refused start sends nothing to the printer";
  ExpectIdle();
}

// Each row changes one entry and leaves the others at their start values. The area rule is tested
// at its edge: 3 is refused because the area has to be greater than 3 mm, whereas the message
// about the speed allows 1 itself.
INSTANTIATE_TEST_SUITE_P(
    Entries, SpeedPageRefusal,
    testing::Values(
        // An area that is not a whole number.
        RefusalCase{"AreaNotWhole", "TDBEditBedY", "2.5", " Здесь должно быть целое число "},
        // A start speed of 0 would set a feed-rate limit of 0 and probe at 0 for ever.
        RefusalCase{"StartSpeedZero", "TDBEditStartSpeedX", "0", " Скорость должна быть не меньше 1 "},
        // Negative start speeds likewise, also for an axis that is not tested: its limit is still sent.
        RefusalCase{"StartSpeedNegative", "TDBEditStartSpeedZ", "-5", " Скорость должна быть не меньше 1 "},
        // A negative area would send the axis past its endstop, into the frame or the bed, at full speed.
        RefusalCase{"AreaNegative", "TDBEditBedX", "-200", " Область должна быть больше 3 мм "},
        // An area not beyond the probe's start position has no way out to measure.
        RefusalCase{"AreaWithinTheStart", "TDBEditBedZ", "3", " Область должна быть больше 3 мм "}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(SpeedPageScriptedTest, OfflinePrinterGetsOnlyTheNotice) {
  ConnectTo(printer.SlavePath());
  // The port is open but no greeting follows, so PrinterOnline stays false: an open port alone
  // does not allow a run.
  ASSERT_TRUE(WaitForTerminalLine("COM PORT OPEN"));
  StartButton()->click();

  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.") << "an offline printer is refused with a notice";
  EXPECT_TRUE(Commands().empty()) << "nothing is sent to a printer that is not online";
  ExpectIdle();
}

TEST_F(SpeedPageScriptedTest, RunWithoutAxesSetsTheLimitsAndShowsBothNotices) {
  GoOnline();
  SetEntries({{"TDBEditStartSpeedX", "600"}, {"TDBEditStartSpeedY", "550"}, {"TDBEditStartSpeedZ", "50"}});
  CheckAxes(false, false, false);
  StartButton()->click();

  // M203 goes out twice. The first takes X, Y and Z from the entries, 600, 550 and 50; the second
  // returns to the reported 300, 300 and 5. E is 25 in both, but written as 25.00 and then as 25,
  // and the texts are compared exactly.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"M503", "G90", "M203 X600 Y550 Z50 E25.00", "M203 X300 Y300 Z5 E25"}))
      << "without axes the run reads the feed-rate limits, selects absolute positions, sets the limits "
         "to the start speeds and puts the printer's own back";
  EXPECT_EQ(noticeDuringRun, QString::fromUtf8(kStartNotice)) << "the start notice is up while the run works";
  EXPECT_EQ(NoticeText(), QString::fromUtf8(kDoneNotice)) << "the final notice replaces it";
  EXPECT_FALSE(buttonEnabledDuringRun) << "a second run cannot start inside the first";
  EXPECT_FALSE(logEnabledDuringRun) << "the terminal log is off during the run";
  EXPECT_FALSE(TerminalLines().contains(">G90")) << "the run's commands are not echoed";
  EXPECT_TRUE(ResultLines().isEmpty()) << "no axis, no result line";
  ExpectIdle();
}

TEST_F(SpeedPageScriptedTest, LimitsNotReportedStayChangedAndTheLastLineSaysSo) {
  GoOnline();
  // The answer ends with ok but has no M203 line, so the query is acknowledged and the run still
  // knows no limits to return to.
  settingsReport = "echo:  M92 X80.00 Y80.00 Z400.00 E93.00\nok\n";
  CheckAxes(false, false, false);
  StartButton()->click();

  const std::vector<std::string> commands = Commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("M203"); }), 1)
      << "limits that were not read cannot be put back";
  ASSERT_FALSE(TerminalLines().isEmpty());
  EXPECT_EQ(TerminalLines().last(),
            QStringLiteral("Ограничения скорости (M203) не удалось восстановить: они останутся изменёнными до "
                           "перезапуска принтера. Не сохраняйте настройки в ЕЕПРОМ."))
      << "the user is told not to store the test's limits";
  ExpectIdle();
}

TEST_F(SpeedPageScriptedTest, EndstopQueryReadsTheFlagsOfEachFreshAnswer) {
  GoOnline();
  endstops = "Reporting endstop status\nx_min: TRIGGERED\ny_min: open\nz_min: TRIGGERED\nok\n";
  EXPECT_TRUE(XMinTriggered()) << "x_min: TRIGGERED reads triggered";
  EXPECT_FALSE(YMinTriggered()) << "y_min: open reads open";
  EXPECT_TRUE(ZMinTriggered()) << "z_min: TRIGGERED reads triggered";
  // The earlier answer set the flag of X. An open endstop sets nothing, so the false expected
  // below depends on the flags being reset before the query.
  endstops = kAllOpen;
  EXPECT_FALSE(XMinTriggered()) << "the flags of an earlier answer are forgotten before each query";
  EXPECT_EQ(Commands(), std::vector<std::string>(4, "M119")) << "each query is one M119 round trip";
}

TEST_F(SpeedPageScriptedTest, ZProbeUsesTheReportedOffsetAndGivesUpOnAMissingEndstop) {
  GoOnline("start\necho:  M851 X0.00 Y0.00 Z-1.50\n");
  SpeedTestParams.BedZ = 30;

  EXPECT_FALSE(ProbeLostStepsZ(10)) << "an endstop that never triggers counts as lost steps";
  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  // The reported probe offset is -1.5, which puts the reference point at 1.5; 3 mm more gives
  // Z4.5. F is in mm per minute, so F120 is 2 mm/s.
  EXPECT_EQ(commands.front(), "G1 Z4.5 F120") << "Z starts 3 mm above its reference point 0 − (−1.5)";
  EXPECT_EQ(commands.back(), "G28") << "the failed probe homes";
  EXPECT_TRUE(WaitForTerminalLine(
      QStringLiteral("Ось Z: концевик не сработал в пределах 0.5 мм за точкой отсчёта, считаю пропуск шагов")))
      << "the user is told that the endstop was not found";
}

TEST_F(SpeedPageScriptedTest, TemperatureQueryStaysOffTheChannelWhileARunLasts) {
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  ASSERT_TRUE(Find<QCheckBox>("CheckBoxConrolTemp")->isChecked()) << "the display is on during the run";
  // The timer fires right after an "ok" has emptied the command slot, before the run sends its next
  // command: the moment at which a query would take over the answer the run waits for next.
  const TTextHandler interpret = PrinterLineHandler;
  // The wrapper lets the real handler finish first; an empty PendingCommand then shows that no
  // command is waiting. Timer1Timer is called by hand at that point, as waiting for the timer to
  // hit the short gap would leave the test to chance.
  PrinterLineHandler = [this, interpret](const std::string& line) {
    interpret(line);
    if (PendingCommand.empty()) Form().FeedPage->Timer1Timer();
  };
  // A start speed of 2 leaves two probes, at 2 and 1 mm/s, which keeps the run short.
  SetEntries({{"TDBEditBedX", "20"}, {"TDBEditStartSpeedX", "2"}});
  CheckAxes(true, false, false);
  StartButton()->click();
  // The wrapper is taken out before the commands are collected. It uses the fixture, which must
  // not be reached through the handler once the test is over.
  PrinterLineHandler = interpret;

  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "M105"), 0)
      << "no temperature query may slip in between the commands of a speed test";
  EXPECT_EQ(ResultLines().last(), QStringLiteral("Ось X: шаги теряются даже на 1 мм/с, максимальная скорость не определена"))
      << "the run itself is undisturbed";
}

TEST_F(SpeedPageScriptedTest, ChartShowsTheRunsProbesAndKeepsThemUntilTheNextRun) {
  GoOnline();
  const TSpeedRunRecord& chart = Form().SpeedPage->SpeedChart->Record();
  SetEntries({{"TDBEditBedX", "20"}, {"TDBEditBedY", "20"}, {"TDBEditStartSpeedX", "2"}, {"TDBEditStartSpeedY", "2"}});
  CheckAxes(true, false, false);
  StartButton()->click();

  ASSERT_EQ(chart.Axes().size(), 1u) << "the chart has a panel for the axis tested";
  const TSpeedAxisRecord& x = chart.Axes().front();
  EXPECT_EQ(x.Axis, TSpeedAxis::X);
  // The speed is halved after a failed probe: 2, then 1, and nothing below.
  ASSERT_EQ(x.Probes.size(), 2u) << "both probes of the run are drawn";
  EXPECT_EQ(x.Probes[0].SpeedMmS, 2.0);
  EXPECT_EQ(x.Probes[1].SpeedMmS, 1.0);
  EXPECT_FALSE(x.Probes[0].Passed || x.Probes[1].Passed) << "an endstop that never triggers means lost steps";
  EXPECT_TRUE(x.Timings.empty()) << "no timing run without a reliable speed";
  EXPECT_TRUE(x.Ended);
  EXPECT_FALSE(x.FoundMmS.has_value()) << "no speed found, none drawn";

  // With the link down the start is refused before the run begins, and so before the record is
  // cleared.
  DropLink();
  StartButton()->click();
  EXPECT_EQ(chart.Axes().size(), 1u) << "a start refused for an offline printer keeps the last run on the chart";

  GoOnline();
  CheckAxes(false, true, false);
  StartButton()->click();
  ASSERT_EQ(chart.Axes().size(), 1u) << "a new run replaces the previous one";
  EXPECT_EQ(chart.Axes().front().Axis, TSpeedAxis::Y);
}

TEST_F(SpeedPageScriptedTest, AxisWhoseEndstopNeverTriggersEndsWithAMessage) {
  GoOnline();
  SetEntries({{"TDBEditBedX", "200"}, {"TDBEditStartSpeedX", "600"}});
  CheckAxes(true, false, false);
  StartButton()->click();

  const QStringList lines = ResultLines();
  ASSERT_FALSE(lines.isEmpty()) << "the run ends by itself and says why";
  EXPECT_EQ(lines.last(), QStringLiteral("Ось X: шаги теряются даже на 1.17 мм/с, максимальная скорость не определена"))
      << "the axis ends once every probe down to the lowest speed has failed";
  // Halving from 600 gives 300, 150, 75, 37.5, 18.75, 9.375, 4.6875, 2.34375 and 1.171875, ten
  // probes with the first; the last is shown as 1.17. Its half, 0.59, is not tried, while a start
  // speed of 2 still ends with a probe at 1.
  EXPECT_EQ(lines.count(QStringLiteral("Ось X: концевик не сработал в пределах 0.5 мм за точкой отсчёта, считаю "
                                       "пропуск шагов")),
            10)
      << "each of the ten probes says that the endstop was not found";
  EXPECT_EQ(NoticeText(), QString::fromUtf8(kDoneNotice)) << "the run ends normally";
  ExpectIdle();
}

// Against the virtual printer, ten times faster than real, with lost-step limits that the probe
// phase brackets from the start speeds 300, 300 and 20 mm/s.
constexpr double kReliableXMmS = 160;
// Halving from 300, X passes at 150, below its 160, but Y not before 75, since 150 is above 130.
// The limits so lie in brackets of different widths, 150 to 300 and 75 to 150.
constexpr double kReliableYMmS = 130;
// From 20 the first half, 10, is already below this limit.
constexpr double kReliableZMmS = 12;
// The printer's own feed-rate limits, which the run lowers to the start speeds and must put back.
constexpr double kSimMaxFeedX = 500;
// The limits lie above the start speeds and differ from one another, so one left lowered or put
// back on the wrong axis shows in the final report.
constexpr double kSimMaxFeedY = 450;
constexpr double kSimMaxFeedZ = 25;
constexpr double kSimMaxFeedE = 60;

class SpeedPageSimTest : public SpeedPageTest {
 protected:
  void SetUp() override {
    SpeedPageTest::SetUp();
    // A failed ASSERT in SetUp keeps the test body from running, so no run is started without a
    // printer.
    ASSERT_FALSE(sim.Port().isEmpty()) << "the virtual printer must start";
    ConnectTo(sim.Port());
    ASSERT_TRUE(WaitOnline()) << "the virtual printer greets when its port opens";
    // Short areas keep the run short; the moves are still long enough to be timed apart.
    SetEntries({{"TDBEditBedX", "50"},
                {"TDBEditBedY", "50"},
                {"TDBEditBedZ", "10"},
                {"TDBEditStartSpeedX", "300"},
                {"TDBEditStartSpeedY", "300"},
                {"TDBEditStartSpeedZ", "20"}});
  }

  // The speed of an axis's result line, or -1 when the terminal has none.
  double ReportedSpeed(const char* axis) {
    // The number is matched as whole digits up to the unit, so a line in another form counts as
    // missing. The first match is returned; -1 cannot be a real result because the pattern has no
    // sign.
    const QRegularExpression line(QStringLiteral("^Определена максимальная скорость %1: (\\d+) \\(мм/с\\)$")
                                      .arg(QString::fromLatin1(axis)));
    for (const QString& text : TerminalLines()) {
      const QRegularExpressionMatch match = line.match(text);
      if (match.hasMatch()) return match.captured(1).toDouble();
    }
    return -1;
  }

  VirtualPrinter sim{{"--time-scale", "10", "--max-feed-x", QString::number(kSimMaxFeedX), "--max-feed-y",
                      QString::number(kSimMaxFeedY), "--max-feed-z", QString::number(kSimMaxFeedZ), "--max-feed-e",
                      QString::number(kSimMaxFeedE), "--max-reliable-x", QString::number(kReliableXMmS), "--max-reliable-y",
                      QString::number(kReliableYMmS), "--max-reliable-z", QString::number(kReliableZMmS)}};
};

TEST_F(SpeedPageSimTest, WholeRunFindsEachAxisJustBelowItsLostStepLimit) {
  RunWatcher watcher(Progress(), StartButton());
  StartButton()->click();
  watcher.Stop();

  // Whole parts of speeds that lose no steps and lie within the tolerance below the limit.
  const double x = ReportedSpeed("X");
  const double y = ReportedSpeed("Y");
  const double z = ReportedSpeed("Z");
  // X may be reported from 145 to 160, Y from 115 to 130 and Z from 10 to 12. A figure above the
  // limit would mean that lost steps went unnoticed.
  EXPECT_TRUE(x >= kReliableXMmS - 15 && x <= kReliableXMmS) << "X lies within 15 mm/s below its limit";
  EXPECT_TRUE(y >= kReliableYMmS - 15 && y <= kReliableYMmS) << "Y lies within 15 mm/s below its limit";
  EXPECT_TRUE(z >= kReliableZMmS - 2 && z <= kReliableZMmS) << "Z lies within 2 mm/s below its limit";
  EXPECT_EQ(ResultLines().size(), 3) << "one line per axis and no line about a bound";
  EXPECT_EQ(NoticeText(), QString::fromUtf8(kDoneNotice)) << "a finished run ends with the final notice";

  EXPECT_TRUE(watcher.progressTexts.contains(QStringLiteral("Ось X: проверка пропуска шагов на 300 мм/с")))
      << "the page shows the axis and the speed of each probe";
  EXPECT_TRUE(watcher.progressTexts.contains(QStringLiteral("Ось Y: проверка пропуска шагов на 150 мм/с")));
  EXPECT_FALSE(watcher.progressTexts.filter(QStringLiteral("Ось Z: замер времени на ")).isEmpty())
      << "and of each timing run";
  EXPECT_FALSE(watcher.buttonEnabledDuringRun) << "the start button is off during the run";
  EXPECT_FALSE(watcher.logEnabledDuringRun) << "the terminal log is off during the run";
  EXPECT_FALSE(TerminalLines().contains(">G28")) << "the run's commands are not echoed";
  ExpectIdle();

  const auto& chart = Form().SpeedPage->SpeedChart->Record().Axes();
  ASSERT_EQ(chart.size(), 3u) << "the chart has a panel for each axis";
  for (const TSpeedAxisRecord& axis : chart) {
    const char* letter = axis.Axis == TSpeedAxis::X ? "X" : axis.Axis == TSpeedAxis::Y ? "Y" : "Z";
    ASSERT_TRUE(axis.FoundMmS.has_value()) << letter << ": the speed found is drawn";
    // The terminal shows the whole part while the chart keeps the fraction, so the chart's figure
    // is cut off before comparing.
    EXPECT_EQ(std::trunc(*axis.FoundMmS), ReportedSpeed(letter)) << letter << ": the chart and the terminal agree";
    EXPECT_TRUE(std::any_of(axis.Probes.begin(), axis.Probes.end(), [](const TSpeedProbeMark& m) { return m.Passed; }))
        << letter << ": the probes that passed are drawn";
    EXPECT_TRUE(std::any_of(axis.Probes.begin(), axis.Probes.end(), [](const TSpeedProbeMark& m) { return !m.Passed; }))
        << letter << ": and those that lost steps above the limit";
    EXPECT_FALSE(axis.Timings.empty()) << letter << ": the timing runs are drawn";
    for (const TSpeedTimingMark& timing : axis.Timings) {
      EXPECT_LE(timing.SpeedMmS, axis.Probes.front().SpeedMmS) << letter << ": timings lie below the start speed";
      EXPECT_GT(timing.TimeMs, 0u) << letter << ": each timing run has its time";
    }
  }

  ParseGCodeLine("", MaxFeedRate);
  ASSERT_TRUE(RequestSettingsReport());
  // During the run the limits of X, Y and Z stood at 300, 300 and 20; a printer left with those
  // would differ here from its own 500, 450 and 25.
  EXPECT_EQ(std::vector<double>({MaxFeedRate.X, MaxFeedRate.Y, MaxFeedRate.Z, MaxFeedRate.E}), std::vector<double>({kSimMaxFeedX, kSimMaxFeedY, kSimMaxFeedZ, kSimMaxFeedE}))
      << "the printer's own feed-rate limits are back after the run";
}

TEST_F(SpeedPageSimTest, DisconnectDuringTheSecondAxisEndsTheRunKeepingTheFirstResult) {
  CheckAxes(true, true, false);
  RunWatcher watcher(Progress(), StartButton());
  bool disconnected = false;
  watcher.onSample = [&](const QString& progress) {
    if (!disconnected && progress.startsWith(QStringLiteral("Ось Y: проверка"))) {
      // Set before the disconnect, so that a sample taken while it is still working cannot start a
      // second one.
      disconnected = true;
      Form().Connection->ButtonDisConnectClick();
    }
  };
  StartButton()->click();
  watcher.Stop();

  ASSERT_TRUE(disconnected) << "the run reached the Y axis";
  EXPECT_GE(ReportedSpeed("X"), 0) << "the finished X axis keeps its line";
  EXPECT_EQ(ResultLines().size(), 1) << "the interrupted Y axis writes no line";
  EXPECT_NE(NoticeText(), QString::fromUtf8(kDoneNotice)) << "an aborted run shows no final notice";
  EXPECT_TRUE(TerminalLines().last().startsWith(QStringLiteral("Ограничения скорости (M203) не удалось восстановить")))
      << "a printer gone before the limits went back is reported with them changed";
  ExpectIdle();
}

}  // namespace
