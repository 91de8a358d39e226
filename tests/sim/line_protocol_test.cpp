// The print protocol of the virtual printer's firmware, line by line: numbered lines and checksums,
// resend requests with the firmware's texts, advanced ok, host actions and the faults asked for. Each
// case is a transcript: the lines a host sends and every line the firmware answers to them.
#include "sim/line_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/emergency_parser.h"
#include "sim/firmware.h"
#include "sim/sim_client.h"

namespace {

// The same line with its checksum off by one.
std::string BadChecksum(int number, const std::string& command) {
  const std::string good = FramedLine(number, command);
  const std::size_t star = good.rfind('*');
  return good.substr(0, star + 1) + std::to_string((std::stoi(good.substr(star + 1)) + 1) % 256);
}

struct TranscriptCase {
  const char* name;
  std::vector<std::string> options;  // only the protocol's: --advanced-ok, --host-action, faults
  std::vector<std::string> sent;
  std::vector<std::string> answered;  // every reply, in order
  std::vector<std::string> executed;  // the numbered lines that ran
};

void PrintTo(const TranscriptCase& c, std::ostream* os) {
  *os << c.name;
}

class ProtocolTranscript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(ProtocolTranscript, AnswersAsTheFirmwareDoes) {
  std::vector<std::string> args = GetParam().options;
  const SimOptionsResult parsed = ParseSimOptions(args);
  ASSERT_TRUE(parsed.options.has_value()) << parsed.message;
  Firmware firmware(*parsed.options);
  firmware.reset(0);
  firmware.takeReplies();
  std::vector<std::string> answered;
  std::vector<std::string> executed;
  for (const std::string& line : GetParam().sent) {
    firmware.bytesArrived(line + "\n", 0);
    firmware.receiveLine(line, 0);
    firmware.advance(0);
    for (std::string& reply : firmware.takeReplies()) answered.push_back(std::move(reply));
    for (std::string& done : firmware.takeExecutedLines()) executed.push_back(std::move(done));
  }
  EXPECT_EQ(answered, GetParam().answered);
  EXPECT_EQ(executed, GetParam().executed) << "each numbered line runs once, in order";
}

const char* const kLineNumberError = "Error:Line Number is not Last Line Number+1, Last Line: ";

INSTANTIATE_TEST_SUITE_P(
    Lines, ProtocolTranscript,
    ::testing::Values(
        // numbered lines in order after M110: each acknowledged and run
        TranscriptCase{"InOrder",
                       {},
                       {FramedLine(0, "M110 N0"), FramedLine(1, "G90"), FramedLine(2, "G91")},
                       {"ok", "ok", "ok"},
                       {"N0 M110 N0", "N1 G90", "N2 G91"}},
        // a corrupted line: the checksum error names the last good line and asks for the next
        TranscriptCase{"ChecksumMismatch",
                       {},
                       {FramedLine(1, "G90"), BadChecksum(2, "G91"), FramedLine(2, "G91")},
                       {"ok", "Error:checksum mismatch, Last Line: 1", "Resend: 2", "ok", "ok"},
                       {"N1 G90", "N2 G91"}},
        // the lines already in flight behind a refused one each get the same request; the resent
        // lines then run once
        TranscriptCase{
            "LinesInFlightAfterAnError",
            {},
            {BadChecksum(1, "G90"), FramedLine(2, "G91"), FramedLine(3, "G90"), FramedLine(1, "G90"),
             FramedLine(2, "G91"), FramedLine(3, "G90")},
            {"Error:checksum mismatch, Last Line: 0", "Resend: 1", "ok", std::string(kLineNumberError) + "0",
             "Resend: 1", "ok", std::string(kLineNumberError) + "0", "Resend: 1", "ok", "ok", "ok", "ok"},
            {"N1 G90", "N2 G91", "N3 G90"}},
        // a copy of the last good line or the one before, still in transit, is skipped without a word
        TranscriptCase{"CopiesInTransitAreSkipped",
                       {},
                       {FramedLine(1, "G90"), FramedLine(2, "G91"), FramedLine(2, "G91"),
                        FramedLine(1, "G90"), FramedLine(3, "G90")},
                       {"ok", "ok", "ok"},
                       {"N1 G90", "N2 G91", "N3 G90"}},
        // a number further back or ahead is an error
        TranscriptCase{
            "LineNumberOutOfSequence",
            {},
            {FramedLine(1, "G90"), FramedLine(2, "G90"), FramedLine(5, "G90"), FramedLine(0, "G90")},
            {"ok", "ok", std::string(kLineNumberError) + "2", "Resend: 3", "ok",
             std::string(kLineNumberError) + "2", "Resend: 3", "ok"},
            {"N1 G90", "N2 G90"}},
        // a numbered line without a checksum
        TranscriptCase{"NoChecksum",
                       {},
                       {"N1 G90"},
                       {"Error:No Checksum with line number, Last Line: 0", "Resend: 1", "ok"},
                       {}},
        // M110 in a numbered line sets the number at once, whatever number the line has itself
        TranscriptCase{"NumberedM110",
                       {},
                       {FramedLine(7, "M110 N41"), FramedLine(42, "G90")},
                       {"ok", "ok"},
                       {"N7 M110 N41", "N42 G90"}},
        // an unnumbered M110 sets it when it runs; unnumbered lines pass unchecked in between
        TranscriptCase{"UnnumberedM110AndLines",
                       {},
                       {"M110 N9", "G90", FramedLine(10, "G91"), "M105 ; a typed command"},
                       {"ok", "ok", "ok", "ok T:25.0 /0.0 B:25.0 /0.0 @:0 B@:0"},
                       {"N10 G91"}},
        // advanced ok: the line's number, free planner and command slots; the resend's ok stays plain
        TranscriptCase{
            "AdvancedOk",
            {"--advanced-ok"},
            {FramedLine(1, "G90"), BadChecksum(2, "G90"), "G91"},
            {"ok N1 P15 B3", "Error:checksum mismatch, Last Line: 1", "Resend: 2", "ok", "ok P15 B3"},
            {"N1 G90"}},
        // an old firmware's habit: the first resend request comes without its ok, later ones with it
        TranscriptCase{"DropOkAfterResend",
                       {"--drop-ok-after-resend"},
                       {BadChecksum(1, "G90"), BadChecksum(1, "G90"), FramedLine(1, "G90")},
                       {"Error:checksum mismatch, Last Line: 0", "Resend: 1",
                        "Error:checksum mismatch, Last Line: 0", "Resend: 1", "ok", "ok"},
                       {"N1 G90"}},
        // host actions after the lines named, in the order given; M876 answers are acknowledged
        TranscriptCase{"HostActions",
                       {"--host-action", "2:prompt_begin Filament runout", "--host-action", "1:pause",
                        "--host-action", "2:prompt_button Continue", "--host-action=2:prompt_show"},
                       {FramedLine(1, "G90"), FramedLine(2, "G91"), "M876 P1", FramedLine(3, "M876 S0")},
                       {"ok", "//action:pause", "ok", "//action:prompt_begin Filament runout",
                        "//action:prompt_button Continue", "//action:prompt_show", "ok", "ok"},
                       {"N1 G90", "N2 G91", "N3 M876 S0"}},
        // the board restarts when line 2 arrives: the line is lost and the numbering starts again
        TranscriptCase{
            "RestartAtLine",
            {"--restart-at-line", "2"},
            {FramedLine(1, "G90"), FramedLine(2, "G91"), FramedLine(3, "G90"), FramedLine(1, "G90")},
            {"ok", "start", "echo:printcal-sim virtual printer", "echo:Hardcoded Default Settings Loaded",
             std::string(kLineNumberError) + "0", "Resend: 1", "ok", "ok"},
            {"N1 G90", "N1 G90"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineProtocol, ChecksumIsTheXorOfEveryByteBeforeTheStar) {
  LineProtocol protocol;
  // "N1 G28" XORs to 18; the bytes of a real line as a host frames it.
  EXPECT_EQ(protocol.check("N1 G28*18").verdict, LineProtocol::Verdict::Accepted);
  EXPECT_EQ(protocol.lastLine(), 1);
  EXPECT_EQ(protocol.check(" N2 G28*49").verdict, LineProtocol::Verdict::Refused)
      << "leading spaces are skipped before the sum";
  EXPECT_EQ(protocol.check(" N2 G28*17").verdict, LineProtocol::Verdict::Accepted);
  EXPECT_EQ(protocol.check("N3 G1 X1*0*120").verdict, LineProtocol::Verdict::Accepted)
      << "the last '*' starts the checksum";
  EXPECT_EQ(LineNumberOf("  N12 G1"), 12);
  EXPECT_EQ(LineNumberOf("G1 N12"), -1) << "only a line that begins with N is numbered";
}

struct EmergencyCase {
  const char* name;
  const char* bytes;
  std::vector<std::string> found;  // "M108", "M112", "M876 S<n>"
};

void PrintTo(const EmergencyCase& c, std::ostream* os) {
  *os << c.name;
}

class EmergencyBytes : public ::testing::TestWithParam<EmergencyCase> {};

TEST_P(EmergencyBytes, AreFoundAtTheLineEnd) {
  EmergencyParser parser;
  std::vector<std::string> found;
  for (const char* c = GetParam().bytes; *c != '\0'; ++c) {
    const std::optional<EmergencyParser::Found> f = parser.feed(*c);
    if (!f) continue;
    switch (f->command) {
      case EmergencyParser::Command::M108:
        found.push_back("M108");
        break;
      case EmergencyParser::Command::M112:
        found.push_back("M112");
        break;
      case EmergencyParser::Command::M876:
        found.push_back("M876 S" + std::to_string(f->choice));
        break;
    }
  }
  EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EmergencyBytes,
    ::testing::Values(
        // plain and numbered, checksum never looked at
        EmergencyCase{"Plain", "M108\nM112\r\n", {"M108", "M112"}},
        EmergencyCase{"Numbered", "N12 M108*99\n", {"M108"}},
        // a prompt's answer, its first digit
        EmergencyCase{"PromptAnswer", "M876 S1\nM876 S 2\n", {"M876 S1", "M876 S2"}},
        // M876 P1 (the host's prompt support) is not an answer; other commands, and one later on the
        // line, are nothing
        EmergencyCase{"NotEmergencies", "M876 P1\nM105\nG1 M108\nM10\n", {}},
        // as in the firmware, what follows the code does not matter: M1080 stops a heating wait too
        EmergencyCase{"LongerCode", "M1080\n", {"M108"}},
        // no line end yet: nothing
        EmergencyCase{"Unfinished", "M112", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
