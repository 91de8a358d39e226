// What the virtual printer reads: command lines, the framing of the host's bytes, its command line
// options; and the reply faults it adds on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "sim/line_assembler.h"
#include "sim/reply_faults.h"
#include "sim/serial_receiver.h"
#include "sim/sim_command.h"
#include "sim/sim_options.h"

namespace {

// Tests the parts of the virtual printer directly, without starting the program or opening a port.
// Command lines go through ReadSimCommand as a table of cases, each giving the line and what must
// be read from it. SerialReceiver is fed pieces of bytes and drained with Lines, ParseSimOptions
// gets argument lists, and ReplyFaults gets single replies. Checks that later lines depend on,
// such as a value being present or a list having the right size, use ASSERT so that a failure
// stops the test before the access.
struct CommandCase {
  const char* line;
  char letter;
  int number;
  const char* text;
  char parameter;  // one parameter to check, 0 for none
  double value;
  const char* lineNumber = "";  // what an advanced ok repeats
};

// Names the case by its line in the test list.
void PrintTo(const CommandCase& c, std::ostream* os) {
  // Indexed by four bits at a time: a tab, 0x09, is printed as \x09.
  static constexpr char kHex[] = "0123456789ABCDEF";
  *os << '"';
  for (const char ch : std::string_view(c.line)) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for a control character
    // without the cast.
    if (static_cast<unsigned char>(ch) < 0x20) {
      *os << "\\x" << kHex[(ch >> 4) & 0xF] << kHex[ch & 0xF];  // a control character, visibly
    } else {
      *os << ch;
    }
  }
  *os << '"';
}

class ReadCommand : public ::testing::TestWithParam<CommandCase> {};

// Runs once for each case of the list below. The line number is checked in all of them, so a case
// that names none demands an empty one.
TEST_P(ReadCommand, TakesCodeTextAndParameter) {
  const CommandCase c = GetParam();
  const std::optional<SimCommand> command = ReadSimCommand(c.line);
  ASSERT_TRUE(command.has_value()) << "a line with text is a command";
  EXPECT_EQ(command->letter, c.letter);
  EXPECT_EQ(command->number, c.number);
  EXPECT_EQ(command->text, c.text) << "the cleaned text is what an unknown command is quoted with";
  EXPECT_EQ(command->lineNumber, c.lineNumber);
  // Only one parameter can be named per case; 0 skips the check, as for HELLO, which has none to
  // look at.
  if (c.parameter != 0) {
    EXPECT_TRUE(command->has(c.parameter));
    EXPECT_DOUBLE_EQ(command->value(c.parameter), c.value);
  }
}

// Letter 0 with number -1 stands for a line without a command code; its text is still kept and its
// parameters are still read, as X10 in the last three cases shows. In the framed case "N12 G1
// Z-0.10*71" the number moves to lineNumber and the checksum goes, which leaves "G1 Z-0.10". A
// letter without a number, as in "g28 x", is present with the value 0.
INSTANTIATE_TEST_SUITE_P(Lines, ReadCommand,
                         ::testing::Values(
                             // a plain move
                             CommandCase{"G1 X10.5 F1800", 'G', 1, "G1 X10.5 F1800", 'X', 10.5},
                             // the comment and the blanks around it go
                             CommandCase{"  M104 S200 ; heat  ", 'M', 104, "M104 S200", 'S', 200},
                             // a numbered line with a checksum, as some hosts send
                             CommandCase{"N12 G1 Z-0.10*71", 'G', 1, "G1 Z-0.10", 'Z', -0.1, "12"},
                             // lower case is read as upper case
                             CommandCase{"g28 x", 'G', 28, "G28 X", 'X', 0},
                             // parameters without blanks, a plus sign
                             CommandCase{"G1X5Y+2", 'G', 1, "G1X5Y+2", 'Y', 2},
                             // the first occurrence of a letter counts
                             CommandCase{"M92 E93 E50", 'M', 92, "M92 E93 E50", 'E', 93},
                             // no command code: an unknown command
                             CommandCase{"HELLO", 0, -1, "HELLO", 0, 0},
                             // a small n numbers no line (a corrupted N): the line is no command
                             CommandCase{"n5 G1 X10*57", 0, -1, "N5 G1 X10*57", 'X', 10},
                             // a line end flipped to a control character leads the next line: the
                             // firmware runs no command from it, so its resend is not run twice
                             CommandCase{"\vN5 G1 X10*57", 0, -1, "\vN5 G1 X10*57", 'X', 10},
                             CommandCase{"\tG1 X10", 0, -1, "\tG1 X10", 'X', 10}));

TEST(ReadCommandEmpty, LinesWithoutACommandAreSkipped) {
  // The last line has a number and a checksum but nothing between them, so it counts as empty too.
  for (const char* line : {"", "   ", "; only a comment", "N5 *12"}) {
    EXPECT_FALSE(ReadSimCommand(line).has_value()) << "nothing to run in \"" << line << "\"";
  }
}

// Every line the receiver gives out of what it holds now.
std::vector<std::string> Lines(SerialReceiver& receiver) {
  // Draining also takes the stored bytes out of the receiver, so a test that calls this makes room
  // for the next store.
  std::vector<std::string> lines;
  while (std::optional<std::string> line = receiver.nextLine()) lines.push_back(std::move(*line));
  return lines;
}

TEST(SerialReceiver, JoinsPiecesCutsAtAnyLineEndAndLeavesOutComments) {
  SerialReceiver receiver(256);
  receiver.store("M1");
  EXPECT_TRUE(Lines(receiver).empty()) << "a line is complete only at its end";
  // The first bytes complete "M1" to "M105". The LF after its CR, the blank lines and the line
  // with only a comment yield nothing. "G28 " keeps the blank before its semicolon, and M114 is
  // ended by a CR alone.
  receiver.store("05\r\nG28 ; home\n\n\r; only a comment\nM114\r");
  EXPECT_EQ(Lines(receiver), (std::vector<std::string>{"M105", "G28 ", "M114"}));
  // The line is 50 bytes longer than the limit; those 50 must vanish without spilling into M105.
  const std::string longLine(LineAssembler::kMaxLineBytes + 50, 'X');
  receiver.store(longLine + "\nM105\n");
  const std::vector<std::string> cut = Lines(receiver);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].size(), LineAssembler::kMaxLineBytes)
      << "an overlong line keeps only what the line buffer holds";
  EXPECT_EQ(cut[1], "M105") << "the next line is not harmed";
}

TEST(SerialReceiver, HoldsOnlyItsCapacityAndAFlushDropsTheLineBegun) {
  SerialReceiver receiver(16);
  // "G1 X10 Y10 F3000" is exactly 16 bytes, so it fills the receiver, and its line end and the
  // whole of M105 are lost.
  receiver.store("G1 X10 Y10 F3000\nM105\n");
  EXPECT_EQ(receiver.room(), 0u);
  EXPECT_TRUE(Lines(receiver).empty()) << "bytes beyond the capacity are lost: the line end never arrived";
  receiver.store("M114\nM1");
  // Drops the complete but unread M114, the begun "M1" and the move line that never got its end.
  // Had any of them stayed, it would show up in the list below, for instance as "M105" in place of
  // "05".
  receiver.flush();
  receiver.store("05\nM400\n");
  EXPECT_EQ(Lines(receiver), (std::vector<std::string>{"05", "M400"}))
      << "after a flush the rest of a line cut by it reads as a line of its own, as in the firmware";
}

TEST(SimOptions, ReadsValuesInBothForms) {
  // Values are given both as the next argument and after an equals sign. "-2" must be taken as the
  // value of the option before it although it starts with a dash, and 0 is a valid count of
  // commands before the silence.
  const SimOptionsResult r = ParseSimOptions({"--time-scale",
                                              "100",
                                              "--steps-e=95.5",
                                              "--probe-z-offset",
                                              "-2",
                                              "--max-reliable-x",
                                              "300",
                                              "--max-pos-z=250",
                                              "--fault-drop-ok",
                                              "0.25",
                                              "--fault-silent-after",
                                              "0",
                                              "--crlf",
                                              "--link",
                                              "/tmp/p",
                                              "--seed",
                                              "7",
                                              "--fault-pid-tuning=heating-failed",
                                              "--no-reset-on-open",
                                              "--advanced-ok",
                                              "--no-soft-endstops",
                                              "--report-settings-at-boot"});
  ASSERT_TRUE(r.options.has_value()) << r.message;
  const SimOptions& o = *r.options;
  EXPECT_EQ(o.timeScale, 100);
  // 95.5 and 0.25 have exact binary forms, so plain equality needs no tolerance.
  EXPECT_EQ(o.settings.stepsPerMm[kAxisE], 95.5);
  EXPECT_EQ(o.settings.probeOffsetMm[kAxisZ], -2);
  EXPECT_EQ(o.maxReliableMmS[kAxisX], 300);
  EXPECT_EQ(o.maxPositionMm[kAxisZ], 250);
  EXPECT_EQ(o.maxPositionMm[kAxisX], 200) << "the rest keep their defaults";
  EXPECT_FALSE(o.resetOnOpen);
  EXPECT_TRUE(o.advancedOk);
  EXPECT_FALSE(o.softEndstops);
  EXPECT_TRUE(o.reportSettingsAtBoot);
  // Its option is not among the arguments, so this checks the default, like the X limit above.
  EXPECT_FALSE(o.m114WaitsForMoves);
  EXPECT_EQ(o.faults.dropOkProbability, 0.25);
  EXPECT_EQ(o.faults.silentAfterCommands, 0);
  // An option that was not given leaves no value at all, which keeps it apart from a count of 0.
  EXPECT_FALSE(o.faults.errorAfterCommands.has_value());
  EXPECT_TRUE(o.crlf);
  EXPECT_EQ(o.linkPath, "/tmp/p");
  EXPECT_EQ(o.faults.seed, 7u);
  EXPECT_EQ(o.faults.tuning, TuningFault::HeatingFailed);
}

TEST(SimOptions, ReadsTheProtocolOptions) {
  // An empty argument list is valid and yields the defaults.
  const SimOptionsResult defaults = ParseSimOptions({});
  ASSERT_TRUE(defaults.options.has_value());
  EXPECT_EQ(defaults.options->commandSlots, 4u) << "Marlin's BUFSIZE";
  EXPECT_EQ(defaults.options->rxBufferBytes, 128u) << "a common serial receive ring";
  // The host action is given twice: each use adds an entry, and the entries keep the order of the
  // arguments. The text of the first one contains a colon and blanks and must survive whole.
  const SimOptionsResult r =
      ParseSimOptions({"--command-slots", "8", "--rx-buffer=64", "--reply-delay-ms", "4.5", "--corrupt-every",
                       "500", "--drop-ok-after-resend", "--restart-at-line", "7", "--host-action",
                       "12:prompt_begin Filament runout: load", "--host-action=3:pause"});
  ASSERT_TRUE(r.options.has_value()) << r.message;
  const SimOptions& o = *r.options;
  EXPECT_EQ(o.commandSlots, 8u);
  EXPECT_EQ(o.rxBufferBytes, 64u);
  EXPECT_EQ(o.replyDelayMs, 4.5);
  EXPECT_EQ(o.faults.corruptEveryBytes, 500u);
  EXPECT_TRUE(o.faults.dropOkAfterResend);
  EXPECT_EQ(o.faults.restartAtLine, 7);
  ASSERT_EQ(o.hostActions.size(), 2u);
  EXPECT_EQ(o.hostActions[0].line, 12);
  EXPECT_EQ(o.hostActions[0].text, "prompt_begin Filament runout: load")
      << "only the first colon ends the number";
  EXPECT_EQ(o.hostActions[1].text, "pause");
  // Every list here has exactly two entries, which the message below relies on when it prints
  // args[1].
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--command-slots", "0"},    // no room for a single line
                                             {"--rx-buffer", "8"},        // not even a short line fits
                                             {"--reply-delay-ms", "-1"},  // replies cannot come early
                                             {"--corrupt-every", "0"},    // no block to corrupt a byte in
                                             {"--host-action", "pause"},  // the line is missing
                                             {"--host-action", "12:"}})   // the text is missing
  {
    EXPECT_FALSE(ParseSimOptions(args).options.has_value())
        << args[0] << " " << args[1] << " must be refused";
  }
}

TEST(SimOptions, RefusesWhatCannotWork) {
  // Some of these lists hold only the option itself, so the checks may use args[0] but not
  // args[1].
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--time-scale", "0"},       // nothing would ever happen
                                             {"--time-scale", "fast"},    // not a number
                                             {"--steps-x", "-80"},        // steps per mm are positive
                                             {"--max-pos-y", "0"},        // an axis without room to move
                                             {"--fault-drop-ok", "1.5"},  // not a probability
                                             {"--fault-error-after", "-1"},
                                             {"--fault-pid-tuning", "melt"},  // not one of the tuning faults
                                             {"--mesh-format", "tilted"},  // not a levelling the firmware has
                                             {"--bed-shape", "0.1,0.2"},   // the bow is missing
                                             {"--mesh-missing", "1.5,0"},  // between two points
                                             {"--time-scale"},             // value missing
                                             {"--frobnicate"}}) {          // unknown
    const SimOptionsResult r = ParseSimOptions(args);
    EXPECT_FALSE(r.options.has_value()) << args[0] << " must be refused";
    // A refusal gives exit code 2 and a message, whereas asking for help gives 0 and puts the list
    // of options in the same message field.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.message.find(args[0]), std::string::npos) << "the message names the option";
  }
  const SimOptionsResult help = ParseSimOptions({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // A sample of the options, each of which must appear in the help text by its full name.
  for (const char* option :
       {"--fault-silent-after", "--report-settings-at-boot", "--no-reset-on-open", "--advanced-ok",
        "--no-soft-endstops", "--max-pos-x", "--fault-pid-tuning", "--mesh-format", "--bed-shape",
        "--mesh-points", "--mesh-stored", "--mesh-missing", "--reports-between-rows"}) {
    EXPECT_NE(help.message.find(option), std::string::npos) << "--help lists " << option;
  }
}

TEST(ReplyFaults, DropsOksWithTheirProbabilityAndKeepsOtherLines) {
  SimFaults faults;
  // With probability 1 each ok is dropped, so the checks below need no statistics. What remains
  // depends on what follows the ok: a temperature report stays as a line without it, while the
  // line number and slot counts of an advanced ok leave no line at all.
  faults.dropOkProbability = 1.0;
  ReplyFaults always(faults);
  EXPECT_TRUE(always.apply("ok").lines.empty());
  EXPECT_TRUE(always.apply("ok").okDropped);
  EXPECT_EQ(always.apply("ok T:25.0 /0.0").lines, std::vector<std::string>{"T:25.0 /0.0"})
      << "a temperature answer loses only its ok";
  EXPECT_EQ(always.apply("X:0.00 Y:0.00").lines, std::vector<std::string>{"X:0.00 Y:0.00"});
  EXPECT_TRUE(always.apply("ok N12 P15 B31").lines.empty()) << "the slot counts of an advanced ok go with it";

  faults.dropOkProbability = 0.5;
  ReplyFaults first(faults);
  ReplyFaults second(faults);
  int dropped = 0;
  // Both objects get one call per round and so stay in step; they are built from equal settings,
  // seed included.
  for (int i = 0; i < 200; ++i) {
    const bool a = first.apply("ok").okDropped;
    EXPECT_EQ(a, second.apply("ok").okDropped) << "the same seed gives the same faults";
    dropped += a;
  }
  // Of 200 oks about 100 should be dropped, with a standard deviation of about 7, so bounds 50
  // away catch a wrong probability and not mere chance.
  EXPECT_GT(dropped, 50);
  EXPECT_LT(dropped, 150);
}

TEST(ReplyFaults, GarbageLinesHoldNoLettersAndNoLineEnds) {
  SimFaults faults;
  faults.garbageProbability = 1.0;
  ReplyFaults garbage(faults);
  // The noise is random, so one reply would prove little; a hundred give a stray letter or line
  // end many chances to appear.
  for (int i = 0; i < 100; ++i) {
    const std::vector<std::string> lines = garbage.apply("ok").lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ok") << "the reply itself follows the garbage";
    // Index 0 is the noise and index 1 the reply, the same order in which the client sees them on
    // the port.
    for (const char c : lines[0]) {
      EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(c)) || c == '\n' || c == '\r')
          << "garbage must never read as a word of the protocol nor break the line";
    }
  }
}

}  // namespace
