// Heater tuning on the page "Подача прутка" against a scripted printer that prints what current
// firmware prints: the run, its failures, the stop, the values applied only on request, and the
// temperature query that never piles up while the firmware is busy.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/pid_panel.h"
#include "app/pictures/temp_graph.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "link/long_run.h"

namespace {

// A passing ExpectNoMoreCommands lasts this whole time, so a larger value slows the suite and a
// smaller one lets a late command slip by unseen.
constexpr int kNothingMoreMs = 300;  // long enough for a stray command to reach the printer

// The text carries three temperature reports, one on a line of its own and two glued to the ends
// of bias lines, and two bias lines. The hot end test therefore expects three graph samples and
// "Цикл 2 из 3". It stops short of the third cycle so that the running state can be looked at.
const char* const kHotEndRun =
    "PID Autotune start\n"
    " T:120.40 /0.00 B:19.37 /0.00 @:127 B@:0\n"
    " bias: 139 d: 115 min: 181.15 max: 200.90 T:182.07 /0.00 B:19.37 /0.00 @:127 B@:0\n"
    " bias: 145 d: 109 min: 183.02 max: 201.33 T:184.51 /0.00 B:19.37 /0.00 @:0 B@:0\n";
// The third bias line ends in Ku and Tu and has no temperature report. The values come twice, in
// the Classic PID block and in the define lines, and the closing ok is the answer to M303 itself.
const char* const kHotEndResult =
    " bias: 150 d: 104 min: 184.74 max: 200.56 Ku: 16.74 Tu: 10.32\n"
    " Classic PID \n"
    " Kp: 10.04 Ki: 1.95 Kd: 12.96\n"
    "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h\n"
    "#define DEFAULT_Kp 10.04\n#define DEFAULT_Ki 1.95\n#define DEFAULT_Kd 12.96\nok\n";

class PidPanelTest : public AppFixture {
 protected:
  // The responder is in place before the port is opened, so that whatever is sent on connecting
  // already gets its answer from Reply. The "start" line is written after that, as a board prints
  // it on booting, and the fixture waits until the program counts as online.
  void SetUp() override {
    AppFixture::SetUp();
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(2);
    Form().FeedPage->Timer1->stop();  // a test drives the query itself
    printer.SetResponder([this](const std::string& line) { return Reply(line); });
    ConnectTo(printer.SlavePath());
    printer.Write("start\n");
    ASSERT_TRUE(WaitOnline());
  }

  // A printer whose tuning the test plays by hand: M303 and M105 get no answer of their own.
  std::string Reply(const std::string& line) {
    // This check has to stand before the plain M105 line, which would otherwise answer the query
    // in the middle of a tuning. While answerQueries is false the query stays open until the test
    // writes its ok by hand.
    if (line.starts_with("M303") || (line == "M105" && !answerQueries)) return "";
    if (line == "M105") return "ok T:200.0 /0.0 B:20.0 /0.0 @:0 B@:0\n";
    // The comparison is with the whole line, so it matches the bare M301 that reads the values. An
    // M301 with parameters falls through to the line that stores them.
    if (line == "M301") return "  M301 P" + hotEndKp + " I1.08 D114.00\nok\n";
    if (line == "M304") return "  M304 P10.00 I0.02 D305.40\nok\n";
    // Takes the text between "M301 P" and the next space. For "M301 P10.04 I1.95 D12.96" the space
    // is at 11, so five characters from 6 give "10.04", and the next bare M301 reports it.
    if (line.starts_with("M301 P")) hotEndKp = line.substr(6, line.find(' ', 6) - 6);
    return "ok\n";
  }

  // Each call takes the next line in the order of arrival, so a row of these checks fixes the
  // order of the commands as well as their text. A timeout becomes "<nothing>", which fails the
  // comparison with a readable message.
  std::string NextCommand() { return printer.NextLine(kEventuallyMs).value_or("<nothing>"); }
  // Read the expected commands with NextCommand first: one left unread would be returned here and
  // counted as a stray.
  void ExpectNoMoreCommands() {
    EXPECT_EQ(printer.NextLine(kNothingMoreMs).value_or("<nothing>"), "<nothing>") << "nothing else is sent";
  }
  QString Cell(const char* name) { return Find<QLabel>(name)->text(); }

  // Sets the entries and presses the start button; returns once the tuning command went out.
  void StartTuning(bool bed, const QString& target, const QString& cycles, bool fan) {
    // The heater is chosen first because a change of heater puts its own default into the target
    // entry. Set later, it would overwrite the target given by the test.
    Find<QRadioButton>(bed ? "TDBRadioButtonPidBed" : "TDBRadioButtonPidHotEnd")->setChecked(true);
    Find<QLineEdit>("EditPidTarget")->setText(target);
    Find<QLineEdit>("TDBEditPidCycles")->setText(cycles);
    Find<QCheckBox>("TDBCheckBoxPidFan")->setChecked(fan);
    Find<QPushButton>("ButtonPidStart")->click();
  }

  PtyPeer printer;
  bool answerQueries = false;
  // Kept as text, the way the firmware prints it. The panel shows "22.20" as "22.2", so the label
  // is checked against the number and not against this string.
  std::string hotEndKp = "22.20";
};

TEST_F(PidPanelTest, HotEndTuningShowsBothValuesAndAppliesThemOnlyOnRequest) {
  TTempGraph* graph = Form().FeedPage->TempGraph;
  StartTuning(false, "215", "3", true);
  EXPECT_EQ(NextCommand(), "M301") << "the values in the printer are read first";
  EXPECT_EQ(NextCommand(), "M106 S255") << "the part fan runs at full speed, as it does when printing";
  EXPECT_EQ(NextCommand(), "M303 E0 S215 C3");
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxConrolTemp")->isChecked()) << "the graph follows the tuning";
  EXPECT_EQ(Cell("LabelPidPrinterKp"), "22.2");
  EXPECT_FALSE(Find<QPushButton>("ButtonPidStart")->isEnabled());

  // While the tuning holds the firmware's queue, the display's query waits for its answer.
  Form().FeedPage->Timer1Timer();
  EXPECT_EQ(NextCommand(), "M105");
  // The first query has had no answer yet, so these two ticks must send nothing. Otherwise every
  // tick of a long tuning would leave one more M105 waiting in the printer.
  Form().FeedPage->Timer1Timer();
  Form().FeedPage->Timer1Timer();
  ExpectNoMoreCommands();

  printer.Write(kHotEndRun);
  EXPECT_TRUE(WaitUntil([&] { return Cell("LabelPidProgress") == "Цикл 2 из 3"; }))
      << "the cycles are counted from the firmware's bias texts";
  EXPECT_TRUE(WaitUntil([&] { return graph->Trace().Samples().size() == 3; }))
      << "the reports the firmware prints while tuning feed the graph, glued ones too";
  EXPECT_EQ(graph->Trace().Samples().back().Reading.TargetC, 215.0)
      << "the tuning's target is drawn, though the firmware reports 0 while it tunes";
  EXPECT_TRUE(WaitForTerminalLine(
      " bias: 139 d: 115 min: 181.15 max: 200.90 T:182.07 /0.00 B:19.37 /0.00 @:127 B@:0"))
      << "every line is logged as it arrives";

  // The two answers are written in the order the commands went out: the ok at the end of this text
  // closes M303, and the line after it closes the M105 still open.
  printer.Write(kHotEndResult);
  printer.Write("ok T:200.0 /0.0 B:20.0 /0.0 @:0 B@:0\n");  // the query's turn comes after the tuning
  EXPECT_EQ(NextCommand(), "M104 S0") << "the heater is off at the end";
  // The fan is switched off because this run switched it on. The failure cases below start without
  // the fan and expect no M107.
  EXPECT_EQ(NextCommand(), "M107");
  EXPECT_TRUE(WaitUntil([&] { return Cell("LabelPidTunedKp") == "10.04"; }));
  EXPECT_EQ(Cell("LabelPidTunedKi"), "1.95");
  EXPECT_EQ(Cell("LabelPidTunedKd"), "12.96");
  EXPECT_EQ(Cell("LabelPidPrinterKp"), "22.2") << "the printer's values stay beside the new ones";
  // Above all, no M301 with the new values may go out here: a finished tuning changes nothing in
  // the printer until the apply button is pressed.
  ExpectNoMoreCommands();

  answerQueries = true;
  ASSERT_TRUE(Find<QPushButton>("ButtonPidApply")->isEnabled());
  Find<QPushButton>("ButtonPidApply")->click();
  EXPECT_EQ(NextCommand(), "M301 P10.04 I1.95 D12.96");
  EXPECT_EQ(NextCommand(), "M301") << "the printer is asked what it uses now";
  // The value has gone the whole way round: the apply command stored it in hotEndKp, and the
  // answer to the bare M301 brought it back. Ki and Kd are fixed in that answer, so Kp is the one
  // to check.
  EXPECT_TRUE(WaitUntil([&] { return Cell("LabelPidPrinterKp") == "10.04"; }));
}

TEST_F(PidPanelTest, StopInterruptsTheFirmwareThenSwitchesTheHeaterOff) {
  // The fan is ticked on purpose. The next two commands are M304 and M303 with no M106 between
  // them, which shows that the tick is ignored for the bed.
  StartTuning(true, "70", "5", true);
  EXPECT_EQ(NextCommand(), "M304");
  EXPECT_EQ(NextCommand(), "M303 E-1 S70 C5") << "the bed is heater -1, and the fan is for the hot end only";
  EXPECT_TRUE(Form().FeedPage->TempGraph->BedShown()) << "the graph shows the bed while it is tuned";
  printer.Write(
      "PID Autotune start\n bias: 92 d: 92 min: 58.10 max: 61.90 T:22.00 /0.00 B:69.80 /0.00 @:0 B@:92\n");
  EXPECT_TRUE(WaitUntil([&] { return Cell("LabelPidProgress") == "Цикл 1 из 5"; }));
  Find<QPushButton>("ButtonSpeedTest")->click();
  EXPECT_EQ(NoticeText(), "Дождитесь окончания: настройка PID.") << "no speed test while the heater is tuned";
  ExpectNoMoreCommands();
  CloseNotice();
  // The order of the two commands matters. M140 S0 alone would wait in the queue behind the
  // tuning, so M108 has to break the tuning off first.
  Find<QPushButton>("ButtonPidStop")->click();
  EXPECT_EQ(NextCommand(), "M108") << "the firmware takes M108 while the tuning blocks its queue";
  EXPECT_EQ(NextCommand(), "M140 S0");
  ExpectNoMoreCommands();
  EXPECT_FALSE(Find<QPushButton>("ButtonPidApply")->isEnabled()) << "nothing to apply";
  EXPECT_TRUE(Find<QPushButton>("ButtonPidStart")->isEnabled());
  EXPECT_EQ(LongRunName(), "") << "the printer is free for another job";
}

struct FailureCase {
  const char* name;
  const char* transcript;
  const char* notice;
};

// GoogleTest finds this function through the type's namespace and uses it to name the parameter in
// messages. Without it the struct would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class PidFailures : public PidPanelTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(PidFailures, EndWithTheReasonTheHeaterOffAndNothingApplied) {
  StartTuning(false, "200", "8", false);
  EXPECT_EQ(NextCommand(), "M301");
  EXPECT_EQ(NextCommand(), "M303 E0 S200 C8");
  printer.Write(GetParam().transcript);
  EXPECT_EQ(NextCommand(), "M104 S0") << "the heater is switched off";
  // WaitUntil yields only true or false, so the notice really shown is added to the message for a
  // failed check.
  EXPECT_TRUE(WaitUntil([&] { return NoticeText() == GetParam().notice; })) << NoticeText().toStdString();
  EXPECT_EQ(Cell("LabelPidTunedKp"), "—");
  EXPECT_FALSE(Find<QPushButton>("ButtonPidApply")->isEnabled());
  ExpectNoMoreCommands();
}

// TooHigh and BadHeater fail before any start line. In Timeout the failure is glued to a bias
// line, and the notice must begin at "PID Autotune failed!", without the bias text. ThermalRunaway
// sends two error lines and no ok; the notice quotes the first, which holds the cause. CutShort
// reports success with zeros for all three values, which must count as no result.
INSTANTIATE_TEST_SUITE_P(
    Firmware, PidFailures,
    testing::Values(
        FailureCase{"TooHigh", "PID Autotune failed! Temperature too high\nok\n",
                    "Настройка PID не удалась: PID Autotune failed! Temperature too high"},
        FailureCase{
            "Timeout",
            "PID Autotune start\n bias: 139 d: 115 min: 181.15 max: 200.90PID Autotune failed! timeout\nok\n",
            "Настройка PID не удалась: PID Autotune failed! timeout"},
        FailureCase{"BadHeater", "PID Autotune failed! Bad heater id\nok\n",
                    "Настройка PID не удалась: PID Autotune failed! Bad heater id"},
        FailureCase{"ThermalRunaway",
                    "PID Autotune start\nError:Thermal Runaway, system stopped! Heater_ID: 0\n"
                    "Error:Printer halted. kill() called!\n",
                    "Настройка PID не удалась: Error:Thermal Runaway, system stopped! Heater_ID: 0"},
        FailureCase{
            "CutShort",
            "PID Autotune finished! Put the last Kp, Ki and Kd constants from below into Configuration.h\n"
            "#define DEFAULT_Kp 0.00\n#define DEFAULT_Ki 0.00\n#define DEFAULT_Kd 0.00\nok\n",
            "Настройка PID закончилась без пригодных значений."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(PidPanelTest, LostPortOrSilenceEndTheRun) {
  auto* panel = Form().findChild<TPidPanel*>("GroupBoxPid");
  ASSERT_NE(panel, nullptr);
  // Half a second keeps the test short. The notice is expected with its usual wording of two
  // minutes whatever limit is set here.
  panel->Tuner().SetSilenceLimitMs(500);
  StartTuning(false, "200", "8", false);
  EXPECT_EQ(NextCommand(), "M301");
  EXPECT_EQ(NextCommand(), "M303 E0 S200 C8");
  printer.Write("PID Autotune start\n");
  // The port is still open after a silence, so the heater can be switched off. In the second run
  // below the port is gone, and the notice and the start button are what is left to check.
  EXPECT_EQ(NextCommand(), "M104 S0") << "silence ends the run as a failure";
  EXPECT_TRUE(
      WaitUntil([&] { return NoticeText() == "Настройка PID прервана: принтер молчит две минуты."; }));
  CloseNotice();

  StartTuning(false, "200", "8", false);
  EXPECT_EQ(NextCommand(), "M301");
  EXPECT_EQ(NextCommand(), "M303 E0 S200 C8");
  // The limit of 500 ms still holds in this run, so the lost port has to be noticed before the
  // silence would end the run with the other notice.
  printer.CloseMaster();  // the USB cable is pulled
  EXPECT_TRUE(
      WaitUntil([&] { return NoticeText() == "Настройка PID прервана: связь с принтером потеряна."; }));
  EXPECT_TRUE(Find<QPushButton>("ButtonPidStart")->isEnabled());
}

// Closing the window has to send the same pair as the stop button, M108 and then the heater's
// zero, before the port is let go. The test's end of the line outlives the window, so the commands
// can still be read from it.
TEST_F(PidPanelTest, ClosingTheWindowEndsTheRunWithTheHeaterOff) {
  StartTuning(false, "200", "8", false);
  EXPECT_EQ(NextCommand(), "M301");
  EXPECT_EQ(NextCommand(), "M303 E0 S200 C8");
  CloseProgram();
  EXPECT_EQ(NextCommand(), "M108");
  EXPECT_EQ(NextCommand(), "M104 S0");
}

struct EntryCase {
  const char* name;
  bool bed;
  const char* target;
  const char* cycles;
  const char* flagged;  // the entry that is refused
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class PidEntries : public PidPanelTest, public testing::WithParamInterface<EntryCase> {};

// A run that starts reads the printer's values first, so the silence checked at the end rules out
// even that harmless query.
TEST_P(PidEntries, AreCheckedBeforeAnythingIsSent) {
  const EntryCase& c = GetParam();
  StartTuning(c.bed, c.target, c.cycles, false);
  EXPECT_TRUE(WaitUntil([&] { return Find<QLineEdit>(c.flagged)->hasFocus(); }))
      << "the refused entry takes the focus";
  EXPECT_FALSE(NoticeText().isEmpty()) << "a notice says what is wrong";
  ExpectNoMoreCommands();
}

// Each row has one bad entry, so it is clear which one must take the focus. The target's limits
// depend on the heater, and 111 is tried for the bed, 149 and 301 for the hot end. "2o0" has a
// letter in the middle: a parser that stops at the first bad character would read 2. Two cycles
// are refused, while the hot end run above starts with three.
INSTANTIATE_TEST_SUITE_P(Limits, PidEntries,
                         testing::Values(EntryCase{"HotEndTooHot", false, "301", "8", "EditPidTarget"},
                                         EntryCase{"HotEndTooCold", false, "149", "8", "EditPidTarget"},
                                         EntryCase{"BedTooHot", true, "111", "8", "EditPidTarget"},
                                         EntryCase{"NotANumber", false, "2o0", "8", "EditPidTarget"},
                                         EntryCase{"TooFewCycles", false, "200", "2", "TDBEditPidCycles"},
                                         EntryCase{"TooManyCycles", true, "60", "21", "TDBEditPidCycles"}),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PidPanelTest, RefusedWhileAnotherLongJobRunsAndDefaultsFollowTheHeater) {
  Find<QLineEdit>("TDBEditTempHotEnd")->setText("235");
  Find<QRadioButton>("TDBRadioButtonPidBed")->setChecked(true);
  EXPECT_EQ(Find<QLineEdit>("EditPidTarget")->text(), "60");
  EXPECT_FALSE(Find<QCheckBox>("TDBCheckBoxPidFan")->isEnabled()) << "the part fan is for the hot end only";
  // The way to the bed and back is needed: Qt emits no toggled signal for a radio button that is
  // already checked. The 235 was entered on the page before the switch, so it is what the hot end
  // now proposes.
  Find<QRadioButton>("TDBRadioButtonPidHotEnd")->setChecked(true);
  EXPECT_EQ(Find<QLineEdit>("EditPidTarget")->text(), "235")
      << "the hot end starts from the page's temperature";

  // The claim stands for a running speed test and is held to the end of the test. Its text is what
  // the notice names after "Дождитесь окончания".
  const TLongRunClaim speedTest("тест скоростей");
  Find<QPushButton>("ButtonPidStart")->click();
  EXPECT_EQ(NoticeText(), "Дождитесь окончания: тест скоростей.");
  ExpectNoMoreCommands();
}

// The same tool against the virtual printer, whose heater model the tuning really oscillates.
class PidVirtualPrinterTest : public AppFixture {
 protected:
  // Called by each test and not from SetUp, because the printer's options differ and must be known
  // when it starts.
  void Connect(const QStringList& options) {
    printer = std::make_unique<VirtualPrinter>(QStringList{"--time-scale", "30"} + options);
    ASSERT_FALSE(printer->Port().isEmpty());
    ConnectTo(printer->Port());
    ASSERT_TRUE(WaitOnline());
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(2);
  }
  void StartTuning(bool bed, const QString& target) {
    Find<QRadioButton>(bed ? "TDBRadioButtonPidBed" : "TDBRadioButtonPidHotEnd")->setChecked(true);
    Find<QLineEdit>("EditPidTarget")->setText(target);
    Find<QLineEdit>("TDBEditPidCycles")->setText("3");
    Find<QPushButton>("ButtonPidStart")->click();
  }
  QString Cell(const char* name) { return Find<QLabel>(name)->text(); }

  std::unique_ptr<VirtualPrinter> printer;
};

TEST_F(PidVirtualPrinterTest, BedTuningIsAppliedAndReportedBack) {
  Connect({});
  StartTuning(true, "70");
  // The dash stands for "no value yet", so its disappearance marks the end of the tuning. The long
  // limit leaves the heater model time to warm up and swing through three cycles.
  ASSERT_TRUE(WaitUntil([&] { return Cell("LabelPidTunedKp") != "—"; }, 120000))
      << NoticeText().toStdString();
  EXPECT_EQ(Cell("LabelPidPrinterKp"), "10") << "the bed's values in the printer, from M304";
  // The label drops trailing zeros while the firmware prints two decimals, so the number is
  // formatted again before the search: 305.4 on the label becomes "305.40".
  EXPECT_TRUE(WaitForTerminalLine("#define DEFAULT_bedKd " +
                                  QString::number(Cell("LabelPidTunedKd").toDouble(), 'f', 2)))
      << "the values shown are the firmware's define lines";
  // The model's result is not known beforehand, so the tuned value is kept and compared with what
  // M304 reports after the apply.
  const QString kp = Cell("LabelPidTunedKp");
  Find<QPushButton>("ButtonPidApply")->click();
  EXPECT_TRUE(WaitUntil([&] { return Cell("LabelPidPrinterKp") == kp; }))
      << "M304 reports the applied values";
}

TEST_F(PidVirtualPrinterTest, FailedTuningSaysWhyAndLeavesThePrinterAsItWas) {
  Connect({"--fault-pid-tuning", "too-high"});
  StartTuning(false, "200");
  EXPECT_TRUE(WaitUntil(
      [&] { return NoticeText() == "Настройка PID не удалась: PID Autotune failed! Temperature too high"; },
      120000))
      << NoticeText().toStdString();
  EXPECT_EQ(Cell("LabelPidTunedKp"), "—");
  // There is no scripted peer here to read commands from, so the check uses the terminal's log,
  // where a sent line begins with ">".
  EXPECT_TRUE(WaitForTerminalLine(">M104 S0")) << "the heater is switched off";
}

}  // namespace
