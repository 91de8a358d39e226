/*
 * Checks the text side of printing over a serial port: framing commands with a number and
 * checksum, classifying the printer's replies, collecting a host prompt, reading a print file,
 * estimating the time left and building the pause, resume and cancel commands. The cases feed text
 * in and compare the values or command strings that come out, with no port or clock involved. The
 * tower file serves both the print file and the time left cases, so a line added to it shifts the
 * command indices and source lines they expect.
 */
#include <gtest/gtest.h>

#include <string>

#include "print/framing.h"
#include "print/host_action.h"
#include "print/print_file.h"
#include "print/print_sequences.h"
#include "print/reply_line.h"
#include "print/time_left.h"

namespace {

TEST(Framing, FramesAsMarlinChecksIt) {
  std::string framed;
  // Marlin's own example: the checksum of "N0 M110 N0" is 125.
  FrameLine(0, "M110 N0", framed);
  EXPECT_EQ(framed, "N0 M110 N0*125");
  FrameLine(12345, "G1 X10.5 Y-3 E0.25", framed);
  TFramedLine parsed;
  ASSERT_TRUE(ParseFramedLine(framed, parsed));
  EXPECT_EQ(parsed.number, 12345U);
  EXPECT_EQ(parsed.command, "G1 X10.5 Y-3 E0.25");
  EXPECT_TRUE(parsed.checksumMatches);
  // Index 3 is the '3' of "N12345"; flipping its lowest bit makes it '2'. The line still parses,
  // now as number 12245, and only the checksum shows the damage.
  framed[3] ^= 1;
  ASSERT_TRUE(ParseFramedLine(framed, parsed));
  EXPECT_FALSE(parsed.checksumMatches) << "a changed byte must change the checksum";
}

TEST(Framing, LongestCommandFitsWithTheLongestNumber) {
  std::string framed;
  // The number is the largest 32-bit value, ten digits, so prefix, number, command, star and
  // checksum must all fit the limit together.
  FrameLine(4'294'967'295ULL, std::string(kMaxCommandBytes, '~'), framed);  // '~' ^ '~' … keeps 3 digits
  EXPECT_LE(framed.size(), kMaxFramedLineBytes);
}

TEST(Framing, StripsCommentsAndBlanks) {
  EXPECT_EQ(StripCommand("G1 X1 ; move"), "G1 X1");
  EXPECT_EQ(StripCommand("  \tM104 S200\r"), "M104 S200");
  EXPECT_EQ(StripCommand("; only a comment"), "");
  EXPECT_EQ(StripCommand("   "), "");
}

TEST(ReplyLine, ClassifiesMarlinsTexts) {
  EXPECT_EQ(ClassifyReply("ok").kind, TReplyKind::kOk);
  const TReply advanced = ClassifyReply("ok N12 P15 B3");
  EXPECT_EQ(advanced.okLine, 12U);
  EXPECT_EQ(advanced.okPlanner, 15U);
  EXPECT_EQ(advanced.okSlots, 3U);
  EXPECT_FALSE(ClassifyReply("ok T:210.0 /210.0 B:60 /60 @:0 B@:0").okLine)
      << "a temperature answer carries no stream details";
  EXPECT_EQ(ClassifyReply("Resend: 17").resendLine, 17U);
  EXPECT_EQ(ClassifyReply("rs N17").resendLine, 17U);
  EXPECT_EQ(ClassifyReply("Error:checksum mismatch, Last Line: 16").kind, TReplyKind::kProtocolError);
  EXPECT_EQ(ClassifyReply("Error:Line Number is not Last Line Number+1, Last Line: 16").kind,
            TReplyKind::kProtocolError);
  EXPECT_EQ(ClassifyReply("Error:No Checksum with line number, Last Line: 16").kind,
            TReplyKind::kProtocolError);
  // Starts with "Error:" like the fatal replies below but has a kind of its own, so the text after
  // the prefix decides.
  EXPECT_EQ(ClassifyReply("Error:EEPROM disabled").kind, TReplyKind::kEepromDisabled);
  EXPECT_EQ(ClassifyReply("Error:Thermal Runaway, system stopped! Heater_ID: 0").kind,
            TReplyKind::kFatalError);
  EXPECT_EQ(ClassifyReply("Error:Printer halted. kill() called!").kind, TReplyKind::kFatalError);
  EXPECT_EQ(ClassifyReply("//action:notification EEPROM Version Error").kind, TReplyKind::kOther)
      << "a note for the host's user is no error";
  EXPECT_EQ(ClassifyReply("echo:busy: processing").kind, TReplyKind::kBusy);
  EXPECT_EQ(ClassifyReply("start").kind, TReplyKind::kStart);
  EXPECT_TRUE(IsTemperatureReport(" T:210.00 /210.00 B:60.00 /60.00 @:0 B@:0"));
  // A position report is also made of letters, colons and numbers, so that shape alone must not
  // count as a temperature report.
  EXPECT_FALSE(IsTemperatureReport("X:1.00 Y:2.00 Z:3.00 E:0.00 Count X:80 Y:160 Z:1200"));
}

TEST(HostAction, BuildsThePromptAndAnswersIt) {
  EXPECT_EQ(ParseHostAction("//action:pause").kind, THostActionKind::kPause);
  // "pause" is the beginning of "paused", so a plain prefix match would confuse the two actions.
  EXPECT_EQ(ParseHostAction("//action:paused").kind, THostActionKind::kPaused);
  EXPECT_EQ(ParseHostAction("//action:resumed").kind, THostActionKind::kResumed);
  EXPECT_EQ(ParseHostAction("//action:cancel").kind, THostActionKind::kCancel);
  EXPECT_EQ(ParseHostAction("echo:busy: processing").kind, THostActionKind::kNone);
  THostPrompt prompt;
  // Take() answers true once the prompt is ready to show: begin, button and choice only gather its
  // text, and prompt_show completes it.
  EXPECT_FALSE(prompt.Take(ParseHostAction("//action:prompt_begin Filament runout")));
  EXPECT_FALSE(prompt.Take(ParseHostAction("//action:prompt_button Continue")));
  EXPECT_FALSE(prompt.Take(ParseHostAction("//action:prompt_choice Purge more")));
  EXPECT_TRUE(prompt.Take(ParseHostAction("//action:prompt_show")));
  EXPECT_EQ(prompt.Message(), "Filament runout");
  EXPECT_EQ(prompt.Buttons(), (std::vector<std::string>{"Continue", "Purge more"}));
  // The index goes unchanged into S, and answering also closes the prompt, so the prompt_end that
  // follows reports nothing new.
  EXPECT_EQ(prompt.Answer(1), "M876 S1");
  EXPECT_FALSE(prompt.Open());
  EXPECT_FALSE(prompt.Take(ParseHostAction("//action:prompt_end"))) << "a closed prompt needs no closing";
}

// Twelve source lines ended by CRLF, a lone CR or LF hold eight commands, counted from 0: M73 P0
// R2 is 0, G28 is 1 and the last relative move is 7.
constexpr const char* kTowerFile =
    "; Башня: Обдув (fan, %), уровни по 2 мм\r\n"
    "; 1: 0-2 мм: M106 S255\r\n"
    "; 2: 2-4 мм: M106 S127\r\n"
    "M73 P0 R2\r\n"
    "G28 ; home\r\n"
    "\r\n"
    "G1 Z0.3 F600\r"
    "G1 X10 Y0 E1 F1200\n"
    "M73 P50 R1\n"
    "G1 Z2.5\n"
    "G91\n"
    "G1 X-5 E0.5\n";

TEST(PrintFile, ReadsCommandsHeightsLevelsAndProgress) {
  const TPrintFile file = TPrintFile::FromText(kTowerFile);
  ASSERT_EQ(file.Count(), 8U);
  EXPECT_EQ(file.Command(1), "G28");
  EXPECT_EQ(file.SourceLine(1), 5U);
  EXPECT_EQ(file.SourceLine(2), 7U) << "a lone CR ends a line";
  EXPECT_DOUBLE_EQ(file.HeightMm(1), 0);
  EXPECT_DOUBLE_EQ(file.HeightMm(3), 0.3);
  // Commands 6 and 7 carry no Z, so the height stays at the 2.5 mm set by command 5.
  EXPECT_DOUBLE_EQ(file.HeightMm(7), 2.5);
  ASSERT_EQ(file.TowerLevels().size(), 2U);
  EXPECT_EQ(file.LevelAt(0.3)->what, "M106 S255");
  EXPECT_EQ(file.LevelAt(2.5)->number, 2);
  EXPECT_EQ(file.LevelAt(5), nullptr);
  // R is in minutes: R2 at command 0 gives 120 s, and R1 at command 4 replaces it with 60 s.
  EXPECT_DOUBLE_EQ(file.RemainingAtS(3), 120);
  EXPECT_DOUBLE_EQ(file.RemainingAtS(5), 60);
  // 10 mm at 1200 mm/min is 0.5 s; the Z moves at 600 mm/min: 0.3 mm and 2.2 mm.
  EXPECT_NEAR(file.EstimatedAtS(3), 0.03 + 0.5, 1e-6);
  // Index 8 takes in all eight commands: X goes to 10 and then 5 back, E to 1 and then 0.5 on, and
  // F1200 is the last feed rate given.
  const TFileModes modes = file.ModesBefore(8);
  EXPECT_TRUE(modes.relativeMoves);
  EXPECT_TRUE(modes.relativeExtrusion) << "G91 makes the extruder relative too";
  EXPECT_DOUBLE_EQ(modes.x, 5);
  EXPECT_DOUBLE_EQ(modes.e, 1.5);
  EXPECT_DOUBLE_EQ(modes.feedMmPerMin, 1200);
}

TEST(PrintFile, ATableRowCutShortIsNoLevel) {
  // The file ends right after a row's number: the row is read within the file, not past its end
  // (found by the fuzzer; AddressSanitizer reported the read beyond the text).
  const std::string text = "; 1: 0-1 мм: M106 S255\n; 2";
  const TPrintFile file = TPrintFile::FromText(std::string_view(text));
  ASSERT_EQ(file.TowerLevels().size(), 1U);
  EXPECT_EQ(file.TowerLevels()[0].what, "M106 S255");
  for (const char* cut : {"; 2:", "; 2: 1", "; 2: 1-", "; 2: 1-2", "; 2: 1-2 мм"}) {
    EXPECT_EQ(TPrintFile::FromText(std::string("; 1: 0-1 мм: M106 S255\n") + cut).TowerLevels().size(), 1U) << cut;
  }
}

TEST(PrintFile, RefusesACommandTooLongToFrameWithItsLine) {
  const std::string longLine = "M117 " + std::string(kMaxCommandBytes, 'x');
  try {
    TPrintFile::FromText("G28\n; comment\n" + longLine + "\n");
    FAIL() << "a command longer than a framed line allows must be refused before the print";
  } catch (const PrintFileError& error) {
    EXPECT_NE(std::string(error.what()).find("Строка 3"), std::string::npos) << error.what();
  }
  // A long comment is stripped before the check.
  EXPECT_EQ(TPrintFile::FromText("G1 X1 ; " + std::string(200, 'c')).Count(), 1U);
}

TEST(TimeLeft, SlicerTimeFirstOtherwiseMovesScaledByThePace) {
  const TPrintFile sliced = TPrintFile::FromText(kTowerFile);
  EXPECT_DOUBLE_EQ(EstimateTimeLeftS(sliced, 6, 10), 60) << "the last M73 passed gives the time left";
  std::string moves;
  // X swings between 100 and 0, so a move covers 100 mm at 600 mm/min and the whole file takes
  // 1000 s.
  for (int i = 0; i < 100; ++i) moves += "G1 X" + std::to_string(i % 2 == 0 ? 100 : 0) + " F600\n";
  const TPrintFile file = TPrintFile::FromText(moves);  // each move 10 s
  EXPECT_NEAR(EstimateTimeLeftS(file, 1, 10), 990, 1e-3) << "too early for the pace: the moves' estimate";
  // The first 50 moves were estimated at 500 s and took 1000 s, a pace of 2, so the 500 s left
  // become 1000 s.
  EXPECT_NEAR(EstimateTimeLeftS(file, 50, 1000), 1000, 1e-3) << "twice as slow as estimated";
  EXPECT_EQ(EstimateTimeLeftS(file, 100, 1000), 0);
}

TEST(PrintSequences, PauseParksWithinTheMachineAndResumeRestoresTheFile) {
  TPrinterPosition at;
  ASSERT_TRUE(ParsePositionReport("X:50.00 Y:90.00 Z:198.00 E:12.50 Count X:4000 Y:7200 Z:79200", at));
  EXPECT_DOUBLE_EQ(at.e, 12.5);
  TParkSettings settings;
  settings.maxZMm = 200;
  // M83 makes the retraction relative, independent of the E position; G90 must follow it so that
  // Z200 is read as a height and not as a distance.
  EXPECT_EQ(PauseParkCommands(at, settings),
            (std::vector<std::string>{"M83", "G1 E-1 F2100", "G90", "G1 Z200 F600"}))
      << "the lift stops at the machine's height";
  TFileModes modes;
  modes.relativeExtrusion = true;
  modes.feedMmPerMin = 1800;
  // XY returns before Z comes down, so the head travels while still lifted. G92 restores the E
  // position after the relative push of 1 mm. The last M83 has to follow G90, because Marlin's G90
  // makes the extruder absolute as well.
  EXPECT_EQ(ResumeCommands(at, modes, settings),
            (std::vector<std::string>{"G90", "G1 X50 Y90 F3000", "G1 Z198 F600", "M83", "G1 E1 F2100",
                                      "G92 E12.5", "G90", "M83", "G1 F1800"}));
  at.z = 200;
  EXPECT_EQ(CancelParkCommands(at, 200), (std::vector<std::string>{"M84"})) << "no room: no lift";
  at.z = 20;
  // A maximum height of 0 sets no limit: from Z20 the lift goes the full 10 mm to Z30.
  EXPECT_EQ(CancelParkCommands(at, 0), (std::vector<std::string>{"G90", "G1 Z30 F600", "M84"}));
}

}  // namespace
