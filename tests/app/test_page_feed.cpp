// Filament feed page against a scripted printer on a pseudo-terminal: heating and its colour, the
// temperature display fed by Timer1, the feed, the steps-per-mm correction and the EEPROM store.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/pictures/temp_graph.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "ui/checks.h"

namespace {

// Works the feed page's buttons, fields and timer handler against a scripted printer, and checks
// both what reaches the printer and what the window shows. FeedPageTest opens the port, takes the
// printer online with a written boot report and answers commands from two reply strings that a
// test may change as it goes. Commands are read back in the order they were sent, so a test reads
// the expected ones first and then sends a marker to prove that nothing else went out. Part of the
// checked state is global: PrinterOnline, PendingCommand, StepsPerUnit and the clock offset.
const QColor kRed{255, 0, 0};
const QColor kWhite{255, 255, 255};
// The "start" line takes the printer online; the M92 line supplies the 93 extruder steps per mm
// that the correction tests calculate from.
const char* const kBootReport = "start\necho:  M92 X80.00 Y80.00 Z400.00 E93.00\n";
const char* const kMarker = "M119";  // a command none of these handlers sends
constexpr int kNoReplyMs = 300;      // long enough for a stray command to reach the printer

class FeedPageTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Find<QTabWidget>("TabbedNotebook1")->setCurrentIndex(2);
    Form().FeedPage->Timer1->stop();  // each test drives the query itself
    // The reply is looked up when a command arrives, so assigning hotEndReply or settingsReport
    // changes the answers from then on, and an empty string leaves the command unacknowledged. A
    // test that installs its own responder bypasses both strings.
    printer.SetResponder([this](const std::string& line) { return Reply(line); });
  }

  // The printer acknowledges everything and answers the temperature query with `hotEndReply`.
  std::string Reply(const std::string& line) {
    if (line == "M105") return hotEndReply;
    if (line == "M503") return settingsReport;
    return "ok\n";
  }

  // The port opens; the printer stays silent, so it is not online.
  void OpenPort() {
    ConnectTo(printer.SlavePath());
    ASSERT_TRUE(WaitForTerminalLine("COM PORT OPEN")) << "the port must open";
  }
  // A failed ASSERT in this helper returns from the helper only; the calling test runs on, so its
  // later failures may just be consequences of this one.
  void GoOnline(const std::string& bootReport = kBootReport) {
    OpenPort();
    printer.Write(bootReport);
    ASSERT_TRUE(WaitOnline()) << "the printer greeting with start must take it online";
  }

  // On a timeout the placeholder text takes the command's place, so a comparison fails with a
  // readable message and no empty optional is read.
  std::string NextCommand() { return printer.NextLine(kEventuallyMs).value_or("<nothing>"); }

  // Nothing reached the printer before a marker sent now (the printer is brought online for it).
  void ExpectNothingSent() {
    // A test that stayed offline must have opened the port before this, or the greeting has no way
    // to arrive.
    if (!PrinterOnline) {
      printer.Write("start\n");
      ASSERT_TRUE(WaitOnline());
    }
    // Lines arrive in order, so a stray command would be read here in place of the marker.
    // Commands the test does expect have to be read with NextCommand beforehand, or they fail this
    // check too.
    SendGCode(kMarker);
    EXPECT_EQ(NextCommand(), kMarker) << "the action must not send anything";
    EXPECT_TRUE(WaitUntil([] { return PendingCommand.empty(); })) << "the marker is acknowledged";
  }

  // QLineEdit paints its background with the palette's Base role, so this is the colour the user
  // sees behind the target temperature.
  QColor FieldColour() { return Find<QLineEdit>("TDBEditTempHotEnd")->palette().color(QPalette::Base); }
  bool DisplayTicked() { return Find<QCheckBox>("CheckBoxConrolTemp")->isChecked(); }
  // isHidden() looks at the label's own hidden state, while isVisible() would also depend on its
  // parents being on screen.
  bool LabelShown() { return !Find<QLabel>("LabelTempHotEnd")->isHidden(); }
  QString LabelText() { return Find<QLabel>("LabelTempHotEnd")->text(); }

  PtyPeer printer;
  std::string hotEndReply = "ok T:209.5 /210.0 B:60.0 /60.0 @:0 B@:0\n";
  std::string settingsReport = "ok\n";
};

TEST_F(FeedPageTest, HeatingOnSendsTheTargetPaintsTheFieldRedAndTicksTheDisplay) {
  GoOnline();
  // The leading zero shows that the command is built from the checked number and not from the
  // typed text: "0215" must go out as S215.
  Find<QLineEdit>("TDBEditTempHotEnd")->setText("0215");
  Find<QPushButton>("ButtonOnHotEnd")->click();

  EXPECT_EQ(NextCommand(), "M104 S215") << "the checked field text goes out in plain form";
  EXPECT_EQ(FieldColour(), kRed) << "the field is the heating indicator";
  EXPECT_TRUE(DisplayTicked()) << "heating on switches the temperature display on";
  EXPECT_TRUE(LabelShown());
  EXPECT_EQ(LabelText(), "-") << "no temperature is known before the first answer";
}

TEST_F(FeedPageTest, HeatingOffSendsZeroPaintsTheFieldWhiteAndHidesTheDisplay) {
  GoOnline();
  // The target field is left alone here, so the S210 expected below comes from the text it starts
  // with.
  Find<QPushButton>("ButtonOnHotEnd")->click();
  ASSERT_EQ(NextCommand(), "M104 S210");
  Find<QPushButton>("ButtonOffHotEnd")->click();

  EXPECT_EQ(NextCommand(), "M104 S0");
  EXPECT_EQ(FieldColour(), kWhite);
  EXPECT_FALSE(DisplayTicked()) << "heating off switches the temperature display off";
  EXPECT_FALSE(LabelShown());
}

TEST_F(FeedPageTest, HeatingOnWhileOfflineWarnsAndLeavesFieldAndDisplayAlone) {
  OpenPort();
  Find<QPushButton>("ButtonOnHotEnd")->click();

  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
  EXPECT_EQ(FieldColour(), kWhite) << "an unsent heating command must not show as heating";
  EXPECT_FALSE(DisplayTicked());
  ExpectNothingSent();
}

TEST_F(FeedPageTest, HeatingOffAfterThePrinterWentAwayStillSwitchesTheDisplayOff) {
  GoOnline();
  Find<QPushButton>("ButtonOnHotEnd")->click();
  ASSERT_EQ(NextCommand(), "M104 S210");
  printer.CloseMaster();  // the USB cable is pulled
  ASSERT_TRUE(WaitUntil([] { return !PrinterOnline; }));
  EXPECT_EQ(FieldColour(), kWhite) << "going offline clears the heating indicator";
  ASSERT_TRUE(DisplayTicked()) << "going offline alone does not switch the display off";
  // Clears any notice left from losing the connection, so the one checked below can only come from
  // the heating-off click.
  CloseNotice();
  Find<QPushButton>("ButtonOffHotEnd")->click();

  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
  EXPECT_FALSE(DisplayTicked()) << "heating off switches the display off even when unsent";
  EXPECT_FALSE(LabelShown());
}

TEST_F(FeedPageTest, HeatingWithAFaultyTargetSendsNothing) {
  GoOnline();
  // The last character is the letter O, not a zero, so the text is no number.
  Find<QLineEdit>("TDBEditTempHotEnd")->setText("21O");
  Find<QPushButton>("ButtonOnHotEnd")->click();

  EXPECT_EQ(FieldColour(), kWhite);
  EXPECT_FALSE(DisplayTicked());
  ExpectNothingSent();
}

TEST_F(FeedPageTest, TickingTheDisplayWhileOfflineUnticksItAtOnceWithANotice) {
  Find<QCheckBox>("CheckBoxConrolTemp")->click();

  EXPECT_FALSE(DisplayTicked()) << "the display can only be on while the printer is online";
  EXPECT_FALSE(LabelShown());
  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
}

TEST_F(FeedPageTest, TimerQueriesTheTemperatureOnlyWhileTheDisplayIsOn) {
  GoOnline();
  // The handler is called by hand with the display off; the same call after ticking the box must
  // send M105, which shows that the box decides.
  Form().FeedPage->Timer1Timer();
  ExpectNothingSent();

  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  ASSERT_TRUE(DisplayTicked());
  Form().FeedPage->Timer1Timer();
  EXPECT_EQ(NextCommand(), "M105");
  EXPECT_TRUE(WaitUntil([&] { return LabelText() == "210"; }))
      << "the answer's hot-end temperature is shown in whole degrees";
  EXPECT_TRUE(LabelShown());
}

TEST_F(FeedPageTest, DisplayFollowsTheAnswersOfTheRunningTimer) {
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  Form().FeedPage->Timer1->start(50);
  hotEndReply = "ok T:150.2 /210.0 B:60.0 /60.0 @:0 B@:0\n";
  // The target stays at 210.0 in both replies, so these texts can only come from the measured
  // value: 150.2 is shown as 150 and 180.7 as 181.
  EXPECT_TRUE(WaitUntil([&] { return LabelText() == "150"; }));
  hotEndReply = "ok T:180.7 /210.0 B:60.0 /60.0 @:0 B@:0\n";
  EXPECT_TRUE(WaitUntil([&] { return LabelText() == "181"; })) << "every tick asks again";
}

TEST_F(FeedPageTest, HeatingOnWhileTheDisplayIsOnKeepsTheShownTemperature) {
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  Form().FeedPage->Timer1Timer();
  ASSERT_TRUE(WaitUntil([&] { return LabelText() == "210"; }));
  Find<QPushButton>("ButtonOnHotEnd")->click();

  EXPECT_EQ(NextCommand(), "M105");
  EXPECT_EQ(NextCommand(), "M104 S210");
  // A reset would put back the "-" shown before a first answer, as the test of heating on with the
  // display off expects.
  EXPECT_EQ(LabelText(), "210") << "the display was on already, so it is not reset";
}

TEST_F(FeedPageTest, UnansweredQueryDoesNotHoldUpTheNextOne) {
  GoOnline();
  hotEndReply.clear();  // the printer swallows the query and its "ok"
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  Form().FeedPage->Timer1Timer();
  ASSERT_EQ(NextCommand(), "M105");
  // This tick comes before a whole timer interval has passed since the query, so the query still
  // counts as waiting for its answer and nothing may be sent.
  Form().FeedPage->Timer1Timer();
  EXPECT_FALSE(printer.NextLine(kNoReplyMs).has_value()) << "one query at a time waits for its answer";
  // Moves the program's clock forward instead of sleeping, so the next tick sees an interval
  // without any reply and may give the lost query up.
  TickCountOffsetMs +=
      static_cast<uint32_t>(Form().FeedPage->Timer1->interval());  // a whole interval of silence
  Form().FeedPage->Timer1Timer();
  EXPECT_EQ(NextCommand(), "M105") << "our own unanswered query must not stop the display for good";
}

TEST_F(FeedPageTest, BusyFirmwareGetsOneQueryAtATime) {
  GoOnline();
  hotEndReply.clear();  // the query waits behind a long command
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  Form().FeedPage->Timer1Timer();
  ASSERT_EQ(NextCommand(), "M105");
  for (int tick = 0; tick < 3; ++tick) {
    // As much time passes as in the unanswered case above, but here the printer keeps talking, so
    // the first query must be kept waiting and not repeated.
    TickCountOffsetMs += static_cast<uint32_t>(Form().FeedPage->Timer1->interval());
    printer.Write("echo:busy: processing\n");  // the firmware is alive and busy
    // The tick must not run before the busy line has been read, or it would see only the silence
    // made by the clock shift and send a second query.
    ASSERT_TRUE(WaitUntil([] { return MsSinceLastReply() < 1000; }));
    Form().FeedPage->Timer1Timer();
    EXPECT_FALSE(printer.NextLine(kNoReplyMs).has_value()) << "no query piles up behind the first";
  }
  printer.Write("ok T:200.0 /200.0 B:20.0 /0.0 @:0 B@:0\n");
  ASSERT_TRUE(WaitUntil([&] { return LabelText() == "200"; }));
  Form().FeedPage->Timer1Timer();
  EXPECT_EQ(NextCommand(), "M105") << "once answered, the display asks again";
}

TEST_F(FeedPageTest, QueryKeepsOffWhileAReplyIsAwaitedOnly) {
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  // Commands now get no automatic answer; the "ok" that ends the wait for M114 is written by the
  // second timer below.
  printer.SetResponder([](const std::string&) { return std::string(); });
  // Ticks that fall inside an awaited request send nothing.
  QTimer::singleShot(0, &Form(), [this] { Form().FeedPage->Timer1Timer(); });
  // The second tick comes just before the "ok", so it still falls inside the wait; written the
  // other way round, it could run after the request had ended.
  QTimer::singleShot(50, &Form(), [this] {
    Form().FeedPage->Timer1Timer();
    printer.Write("ok\n");
  });
  // The wait handles events while it lasts, which is how the two single-shot timers above get to
  // run inside it.
  ASSERT_TRUE(SendGCodeWait("M114", 5000));
  EXPECT_EQ(printer.Received(), "M114\r\n") << "no query may take over a command that is awaited";

  // A command whose "ok" was lost awaits nobody: the display goes on.
  SendGCodeOrWarn("G28");
  // G28 is still unacknowledged at this point, but no caller is blocked on it, so the query may go
  // out behind it.
  Form().FeedPage->Timer1Timer();
  ProcessEventsFor(kNoReplyMs);
  // Received() holds all the text since the connection, so this comparison also proves the order
  // and that there was exactly one query.
  EXPECT_EQ(printer.Received(), "M114\r\nG28\r\nM105\r\n")
      << "an unacknowledged command that nobody waits for must not stop the display";
}

TEST_F(FeedPageTest, PrinterGoneOfflineIsReportedOnceNotOnEveryTick) {
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  printer.CloseMaster();  // the USB cable is pulled
  ASSERT_TRUE(WaitUntil([] { return !PrinterOnline; }));
  CloseNotice();

  Form().FeedPage->Timer1Timer();  // must not throw out of the timer
  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
  EXPECT_FALSE(DisplayTicked()) << "the refused query switches the display off";
  EXPECT_FALSE(LabelShown());

  // Without closing the first notice, the check below would still find its text and could not tell
  // whether later ticks had raised another.
  CloseNotice();
  Form().FeedPage->Timer1Timer();
  Form().FeedPage->Timer1Timer();
  EXPECT_EQ(NoticeText(), "") << "later ticks must not report the same refusal again";
}

TEST_F(FeedPageTest, PrinterGoneOfflineDuringAnUnacknowledgedCommandIsStillReported) {
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  printer.SetResponder([](const std::string&) { return std::string(); });
  SendGCodeOrWarn("G28");
  // Reading G28 back makes sure it was really sent and left unacknowledged before the cable is
  // pulled; otherwise the case under test might not arise.
  ASSERT_EQ(NextCommand(), "G28");
  printer.CloseMaster();  // the cable is pulled before the "ok" came
  ASSERT_TRUE(WaitUntil([] { return !PrinterOnline; }));
  CloseNotice();

  Form().FeedPage->Timer1Timer();
  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.")
      << "a command the vanished printer never acknowledged must not hide that it is gone";
  EXPECT_FALSE(DisplayTicked()) << "the display of a printer that is gone is switched off";
}

TEST_F(FeedPageTest, FeedSendsRelativeModeThenTheMoveFromTheCheckedFields) {
  GoOnline();
  // The leading zero must be gone from the move, which becomes E50; the speed field is not
  // touched, so F120 comes from its start text.
  Find<QLineEdit>("EditFeedFilametLength")->setText("050");
  Find<QPushButton>("ButtonFeedFilamet")->click();

  // G91 has to come first: in absolute mode E50 would mean a position to reach, not 50 mm more
  // filament.
  EXPECT_EQ(NextCommand(), "G91");
  EXPECT_EQ(NextCommand(), "G1 E50 F120") << "the move is built from the rewritten field texts";
}

TEST_F(FeedPageTest, FeedWithAFaultySpeedSendsNothing) {
  GoOnline();
  Find<QLineEdit>("EditFeedFilametSpeed")->setText("1,5");
  Find<QPushButton>("ButtonFeedFilamet")->click();
  // The fault must be found before the first of the two commands; a G91 sent alone would leave the
  // printer in relative mode without a move.
  ExpectNothingSent();
}

TEST_F(FeedPageTest, FeedWhileOfflineWarnsAndSendsNothing) {
  OpenPort();
  Find<QPushButton>("ButtonFeedFilamet")->click();
  EXPECT_EQ(NoticeText(), "Подключитесь к принтеру.");
  ExpectNothingSent();
}

TEST_F(FeedPageTest, BothStoreButtonsSendM500) {
  GoOnline();
  Find<QPushButton>("ButtonSaveEEPROM")->click();
  EXPECT_EQ(NextCommand(), "M500");
  Find<QPushButton>("ButtonSaveEEPROM2")->click();
  EXPECT_EQ(NextCommand(), "M500");
}

// The correction: steps per mm = commanded × reported E / real, sent with two decimals.
struct CorrectionCase {
  std::string commandedMm;  // decimal point written as "."; the locale's separator is put in
  std::string realMm;
  std::string sent;
};

void PrintTo(const CorrectionCase& c, std::ostream* os) {
  *os << c.commandedMm << " commanded, " << c.realMm << " fed";
}

class CorrectionTest : public FeedPageTest, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(CorrectionTest, SendsAndKeepsTheCorrectedSteps) {
  const CorrectionCase& c = GetParam();
  GoOnline();
  // The printer may count as online from the "start" line before the M92 line after it has been
  // read. Clicking too early would make the page ask for the settings first.
  ASSERT_TRUE(WaitUntil([] { return StepsPerUnit.HasE; }));
  std::string commanded = c.commandedMm;
  // The page reads the commanded length with the locale's separator, so "50.5" becomes "50,5"
  // where a comma is used; a point left in place there would not be read as a decimal.
  for (char& ch : commanded) {
    if (ch == '.') ch = LocaleDecimalSeparator();
  }
  Find<QLineEdit>("EditFeedFilametLength")->setText(QString::fromStdString(commanded));
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText(QString::fromStdString(c.realMm));
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();

  EXPECT_EQ(NextCommand(), c.sent);
  // Cutting off the five characters of "M92 E" leaves the number alone, so "M92 E98.94" is
  // compared as "98.94". The record is formatted first because it keeps more decimals than are
  // sent.
  EXPECT_EQ(FormatGCodeNumber(StepsPerUnit.E), c.sent.substr(std::string("M92 E").size()))
      << "the record holds the value the printer now uses";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, CorrectionTest,
    ::testing::Values(
        // E 93, 50 mm commanded and 47 mm really fed: 98.936… steps per mm.
        CorrectionCase{"50", "47", "M92 E98.94"},
        // More filament than commanded went through: fewer steps.
        CorrectionCase{"50", "53", "M92 E87.74"},
        // A commanded length with a fraction is read as a decimal number.
        CorrectionCase{"50.5", "47", "M92 E99.93"},
        // No range checks: a negative real length gives a negative value, which is sent.
        CorrectionCase{"50", "-47", "M92 E-98.94"},
        // A commanded length of 0 gives 0.
        CorrectionCase{"0", "47", "M92 E0"}));

TEST_F(FeedPageTest, SecondCorrectionAppliesTheRatioAgainToTheValueSentLast) {
  GoOnline();
  ASSERT_TRUE(WaitUntil([] { return StepsPerUnit.HasE; }));
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText("47");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();
  ASSERT_EQ(NextCommand(), "M92 E98.94");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();
  // The two ways differ in the last digit: 98.93617 × 50/47 gives 105.2512, sent as 105.25, while
  // starting from the rounded 98.94 would give 105.2553 and send 105.26.
  EXPECT_EQ(NextCommand(), "M92 E105.25") << "93 × (50/47)², computed from the unrounded value";
}

TEST_F(FeedPageTest, CorrectionWithoutAStepsReportAsksForTheSettingsFirst) {
  GoOnline("start\n");
  // The M203 line also carries an E value. Taking its 25 instead of the 93 from the M92 line would
  // give 26.60, so the expected 98.94 also proves that the right line was read.
  settingsReport = "echo:  M92 X80.00 Y80.00 Z400.00 E93.00\necho:  M203 X300.00 Y300.00 Z5.00 E25.00\nok\n";
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText("47");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();

  EXPECT_EQ(NextCommand(), "M503") << "current firmware reports its steps only when asked";
  EXPECT_EQ(NextCommand(), "M92 E98.94") << "the reported 93 steps corrected by 50/47";
  EXPECT_EQ(NoticeText(), "");
}

TEST_F(FeedPageTest, CorrectionWarnsWhenTheSettingsReportHasNoSteps) {
  GoOnline("start\n");
  // A complete report that ends with "ok" but has no M92 line: the request itself succeeds, and
  // only the value is absent.
  settingsReport = "echo:  M851 X10.00 Y10.00 Z-1.50 ; (mm)\nok\n";
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText("47");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();

  EXPECT_EQ(NoticeText(), "Ошибка получения параметра M92. Подключитесь к принтеру.");
  // The request for the settings is expected, so it is read here; left unread, it would turn up in
  // place of the marker.
  EXPECT_EQ(NextCommand(), "M503");
  ExpectNothingSent();
}

TEST_F(FeedPageTest, CorrectionWithAFaultyRealLengthSendsNothing) {
  GoOnline();
  ASSERT_TRUE(WaitUntil([] { return StepsPerUnit.HasE; }));
  // Unlike the commanded length, the real length must be a whole number, so a fraction is refused
  // before any calculation.
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText("47.5");
  Find<QPushButton>("ButtonFeedFilametLengthReal")->click();
  EXPECT_EQ(StepsPerUnit.E, 93);
  ExpectNothingSent();
}

// Failures of the computation end the action at the top-level error report: the handler throws,
// nothing is sent and the reported steps stay as they were.
struct CorrectionErrorCase {
  std::string commandedMm;
  std::string realMm;
  const char* message;  // nullptr: any message
};

// Only the first 20 bytes are printed, which keeps the 401-digit case short; the Russian word
// takes 18 bytes in UTF-8 and is shown whole.
void PrintTo(const CorrectionErrorCase& c, std::ostream* os) {
  *os << c.commandedMm.substr(0, 20) << " commanded, " << c.realMm << " fed";
}

class CorrectionErrorTest : public FeedPageTest,
                            public ::testing::WithParamInterface<CorrectionErrorCase> {};

TEST_P(CorrectionErrorTest, ThrowsAndChangesNothing) {
  const CorrectionErrorCase& c = GetParam();
  GoOnline();
  ASSERT_TRUE(WaitUntil([] { return StepsPerUnit.HasE; }));
  Find<QLineEdit>("EditFeedFilametLength")->setText(QString::fromStdString(c.commandedMm));
  Find<QLineEdit>("EditFeedFilametLengthReal")->setText(QString::fromStdString(c.realMm));

  try {
    // Called directly, so the exception arrives in this try block. If the handler returns
    // normally, the next line records the failure and the checks after the block still run.
    Form().FeedPage->ButtonFeedFilametLengthRealClick();
    ADD_FAILURE() << "a correction that cannot be computed must raise an error";
  } catch (const std::exception& error) {
    if (c.message != nullptr) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_EQ(StepsPerUnit.E, 93) << "a failed correction leaves the reported steps alone";
  EXPECT_TRUE(StepsPerUnit.HasE);
  ExpectNothingSent();
}

// The longest value is a 1 followed by 400 zeros, beyond the largest double of about 1.8e308. The
// two cases with nullptr pin only that an error is raised, not its wording.
INSTANTIATE_TEST_SUITE_P(
    Failures, CorrectionErrorTest,
    ::testing::Values(
        // A real length of 0 would divide by zero.
        CorrectionErrorCase{"50", "0", "Деление на ноль."},
        // The commanded length is not checked by the handler, so a text there cannot be read.
        CorrectionErrorCase{"пятьдесят", "47", nullptr},
        // A commanded length too long for the steps value to be sent as a number.
        CorrectionErrorCase{"1" + std::string(400, '0'), "47", nullptr}));

// The periodic query and its answer stay out of the terminal; what the user types, and anything
// the printer says in between, does not.
struct QuietQueryCase {
  // Becomes the ending of the generated test name, where GoogleTest accepts only letters, digits
  // and underscores.
  const char* name;
  const char* reply;  // the printer's answer to M105
  QStringList logged;  // the lines of the answer that the terminal shows anyway
};

class QuietTemperatureQuery : public FeedPageTest, public testing::WithParamInterface<QuietQueryCase> {};

TEST_P(QuietTemperatureQuery, KeepsThePeriodicAnswerOutOfTheTerminalButNotATypedOne) {
  const QuietQueryCase& c = GetParam();
  hotEndReply = c.reply;
  GoOnline();
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  // The number of lines before the query marks where new ones begin, so the connection messages
  // stay out of the comparison.
  const QStringList before = TerminalLines();
  Form().FeedPage->Timer1Timer();
  ASSERT_EQ(NextCommand(), "M105");
  // Both waits are needed: the empty slot shows that the closing "ok" was handled, the label that
  // the answer reached the display although it was not logged.
  ASSERT_TRUE(WaitUntil([&] { return PendingCommand.empty(); })) << "the answer ends with its ok";
  ASSERT_TRUE(WaitUntil([&] { return LabelText() == "210"; })) << "the display still shows the answer";
  EXPECT_EQ(TerminalLines().mid(before.size()), c.logged)
      << "neither the query's echo nor its answer is logged; other lines said meanwhile are";

  // Typed in lower case, the command must reach the printer and the terminal's echo as M105. The
  // display is still on, so this also shows that only the timer's own query is kept quiet.
  Find<QComboBox>("ComboBoxGCodeSend")->setEditText(QStringLiteral("m105"));
  Find<QPushButton>("ButtontGCodeSend")->click();
  ASSERT_EQ(NextCommand(), "M105");
  ASSERT_TRUE(WaitUntil([&] { return PendingCommand.empty(); }));
  QStringList typed{QStringLiteral(">M105")};
  // Builds the expected log from the echo and then each line of the reply; for the second case
  // that is ">M105", the busy line, the report and "ok".
  for (const QByteArray& line : QByteArray(c.reply).trimmed().split('\n')) typed << QString::fromLatin1(line);
  // Only the last lines are compared, and the comparison is repeated until the whole answer has
  // been logged.
  EXPECT_TRUE(WaitUntil([&] { return TerminalLines().mid(TerminalLines().size() - typed.size()) == typed; }))
      << "a typed query and its whole answer are logged as always";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuietTemperatureQuery,
    testing::Values(
        // Marlin acknowledges with the report in one line.
        QuietQueryCase{"OkWithReport", "ok T:209.5 /210.0 B:60.0 /60.0 @:0 B@:0\n", {}},
        // A report line and then "ok"; a busy message in between is no part of the answer.
        QuietQueryCase{"ReportThenOk", "echo:busy: processing\nT:209.5 /210.0 B:60.0 /60.0 @:0 B@:0\nok\n",
                       {QStringLiteral("echo:busy: processing")}}),
    [](const testing::TestParamInfo<QuietQueryCase>& info) { return std::string(info.param.name); });

TEST_F(FeedPageTest, GraphGetsEveryAnswerWhileTheDisplayIsOnKeepsThemAfterAndClearsOffline) {
  GoOnline();
  TTempGraph* graph = Form().FeedPage->TempGraph;
  int64_t nowMs = 1'000'000;
  // The graph takes its time from nowMs, so the test sets the distance between points exactly and
  // needs no real waiting.
  graph->SetClock([&] { return nowMs; });
  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  const auto answer = [&](const std::string& reply) {
    hotEndReply = reply;
    const size_t before = graph->Trace().Samples().size();
    Form().FeedPage->Timer1Timer();
    EXPECT_EQ(NextCommand(), "M105");
    EXPECT_TRUE(WaitUntil([&] { return graph->Trace().Samples().size() == before + 1; }))
        << "each answer while the display is on is one point";
    // Moved on only after the point has been stored, so the three answers fall at 0, 30 and 60
    // seconds, which the graph must hold as 0, 0.5 and 1 minute.
    nowMs += 30'000;
  };
  answer("ok T:24.6 /0.0 B:23.0 /0.0 @:0 B@:0\n");
  answer("ok T:120.4 /210.0 B:23.0 /0.0 @:127 B@:0\n");
  answer("T:205.0 /210.0 B:23.0 /0.0 @:40 B@:0\nok\n");

  const auto& samples = graph->Trace().Samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].Minutes, 0.0) << "the graph's time starts at its first point";
  EXPECT_EQ(samples[2].Minutes, 1.0) << "and counts minutes";
  EXPECT_EQ(samples[0].Reading.MeasuredC, 24.6);
  EXPECT_FALSE(samples[0].Reading.TargetC.has_value()) << "no target is drawn while the heater is off";
  EXPECT_EQ(samples[1].Reading.MeasuredC, 120.4);
  EXPECT_EQ(samples[1].Reading.TargetC, 210.0) << "once heating is on, the target is drawn too";
  EXPECT_EQ(samples[2].Reading.MeasuredC, 205.0) << "a report on its own line before the ok counts as well";

  Find<QCheckBox>("CheckBoxConrolTemp")->click();
  ASSERT_FALSE(DisplayTicked());
  SendGCode("M105");
  ASSERT_EQ(NextCommand(), "M105");
  // The last reply set above puts the report before its "ok", so once the slot is empty the report
  // has been handled, and an unchanged count means it was left out.
  ASSERT_TRUE(WaitUntil([] { return PendingCommand.empty(); }));
  EXPECT_EQ(graph->Trace().Samples().size(), 3u)
      << "with the display off nothing is added, and what was drawn stays";

  printer.CloseMaster();  // the USB cable is pulled
  ASSERT_TRUE(WaitUntil([] { return !PrinterOnline; }));
  EXPECT_TRUE(graph->Trace().Samples().empty()) << "a printer gone offline clears the graph";
}

}  // namespace
