// The sender against transcripts of Marlin 2.1's replies, and against a model of Marlin's serial
// protocol that corrupts bytes on the way.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "print/framing.h"
#include "print/print_sender.h"

namespace {

// One transcript: "> N3 G1 X1" the sender writes line 3 (checksum checked), "<ok" the printer says
// that, "=" the sender writes nothing now, "+300" 300 ms pass.
struct TranscriptCase {
  const char* name;
  const char* file;
  std::vector<std::string> steps;
  TSenderFault fault = TSenderFault::kNone;
};

void PrintTo(const TranscriptCase& c, std::ostream* os) {
  *os << c.name;
}

class SenderTranscript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(SenderTranscript, WritesWhatTheFirmwareNeeds) {
  const TranscriptCase& c = GetParam();
  const TPrintFile file = TPrintFile::FromText(c.file);
  TPrintSender sender(file);
  uint32_t nowMs = 1000;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const std::string& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step);
    if (step.starts_with("> ")) {
      const std::string* line = sender.Next(nowMs);
      ASSERT_NE(line, nullptr) << "the sender must write a line here";
      TFramedLine framed;
      ASSERT_TRUE(ParseFramedLine(*line, framed)) << *line;
      EXPECT_TRUE(framed.checksumMatches) << *line;
      EXPECT_EQ("N" + std::to_string(framed.number) + " " + std::string(framed.command), step.substr(2));
    } else if (step == "=") {
      const std::string* line = sender.Next(nowMs);
      EXPECT_EQ(line, nullptr) << "the sender must wait here, not write " << (line ? *line : "");
    } else if (step.starts_with("+")) {
      nowMs += static_cast<uint32_t>(std::stoul(step.substr(1)));
    } else {
      ASSERT_TRUE(step.starts_with("<"));
      sender.Take(step.substr(1), nowMs);
    }
  }
  EXPECT_EQ(sender.Fault(), c.fault);
}

std::vector<std::string> Repeat(int times, const std::vector<std::string>& steps) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

constexpr const char* kFourMoves = "G1 X1\nG1 X2 ; second\n\nG1 X3\nG1 X4\n";

std::string CaseName(const ::testing::TestParamInfo<TranscriptCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Marlin, SenderTranscript,
    ::testing::Values(
        // Plain "ok": one line at a time; comments and blank lines never go out.
        TranscriptCase{"OneLinePerOk",
                       kFourMoves,
                       {"> N0 M110 N0", "=", "<ok", "> N1 G1 X1", "=", "<ok", "> N2 G1 X2", "<ok",
                        "> N3 G1 X3", "<ok", "> N4 G1 X4", "<ok", "="}},
        // Advanced ok: B counts the free slots besides the command being run, so four lines fly.
        TranscriptCase{
            "AdvancedOkFillsTheSlots",
            kFourMoves,
            {"> N0 M110 N0", "<ok N0 P15 B3", "> N1 G1 X1", "> N2 G1 X2", "> N3 G1 X3", "> N4 G1 X4", "=",
             "<ok N1 P14 B0", "<ok N2 P13 B1", "<ok N3 P12 B2", "<ok N4 P11 B3", "="}},
        // A lost "ok" is made up by the next one's line number.
        TranscriptCase{"AdvancedOkAcknowledgesThroughItsLine",
                       kFourMoves,
                       {"> N0 M110 N0", "<ok N0 P15 B3", "> N1 G1 X1", "> N2 G1 X2", "> N3 G1 X3",
                        "> N4 G1 X4", "<ok N3 P12 B0", "=", "<ok N4 P11 B3", "="}},
        TranscriptCase{"ChecksumMismatchSendsTheLineAgain",
                       kFourMoves,
                       {"> N0 M110 N0", "<ok", "> N1 G1 X1", "<Error:checksum mismatch, Last Line: 0",
                        "<Resend: 1", "<ok", "> N1 G1 X1", "<ok", "> N2 G1 X2"}},
        TranscriptCase{
            "ShortResendRequest",
            kFourMoves,
            {"> N0 M110 N0", "<ok", "> N1 G1 X1", "<rs 1", "<ok", "> N1 G1 X1", "<ok", "> N2 G1 X2"}},
        // Lines 2 and 3 were in flight behind the corrupted line 1: each asks for line 1 again, and
        // line 1 goes out once.
        TranscriptCase{"RequestsOfLinesInFlightAreNotAnsweredTwice",
                       kFourMoves,
                       {"> N0 M110 N0",
                        "<ok N0 P15 B3",
                        "> N1 G1 X1",
                        "> N2 G1 X2",
                        "> N3 G1 X3",
                        "<Error:checksum mismatch, Last Line: 0",
                        "<Resend: 1",
                        "=",
                        "<ok",
                        "> N1 G1 X1",
                        "<Error:Line Number is not Last Line Number+1, Last Line: 0",
                        "<Resend: 1",
                        "<ok",
                        "<Error:Line Number is not Last Line Number+1, Last Line: 0",
                        "<Resend: 1",
                        "<ok",
                        "> N2 G1 X2",
                        "> N3 G1 X3",
                        "> N4 G1 X4",
                        "=",
                        "<ok N1 P15 B3",
                        "<ok N2 P15 B3",
                        "<ok N3 P15 B3",
                        "<ok N4 P15 B3",
                        "="}},
        // Marlin drained line 3 with the error: only line 2 asks again. Line 1's "ok" shows that
        // nothing stale is left, and the window is whole again.
        TranscriptCase{"DrainedStaleLineFreesItsPlace",
                       kFourMoves,
                       {"> N0 M110 N0", "<ok N0 P15 B3", "> N1 G1 X1", "> N2 G1 X2", "> N3 G1 X3",
                        "<Error:checksum mismatch, Last Line: 0", "<Resend: 1", "<ok", "> N1 G1 X1",
                        "<Error:Line Number is not Last Line Number+1, Last Line: 0", "<Resend: 1", "<ok",
                        "> N2 G1 X2", "<ok N1 P15 B3", "> N3 G1 X3", "> N4 G1 X4", "="}},
        // A request for a line still queued in the firmware keeps the lines before it in flight.
        TranscriptCase{"ResendOfALaterLineKeepsEarlierOnes",
                       kFourMoves,
                       {"> N0 M110 N0",
                        "<ok N0 P15 B3",
                        "> N1 G1 X1",
                        "> N2 G1 X2",
                        "> N3 G1 X3",
                        "> N4 G1 X4",
                        "<Error:checksum mismatch, Last Line: 2",
                        "<Resend: 3",
                        "<ok",
                        "> N3 G1 X3",
                        "<Error:Line Number is not Last Line Number+1, Last Line: 2",
                        "<Resend: 3",
                        "<ok",
                        "> N4 G1 X4",
                        "=",
                        "<ok N1 P15 B3",
                        "<ok N2 P15 B3",
                        "<ok N3 P15 B3",
                        "<ok N4 P15 B3",
                        "="}},
        // An old firmware sends no "ok" after the request: the line goes out after a short wait.
        TranscriptCase{"NoOkAfterResendDoesNotStall",
                       kFourMoves,
                       {"> N0 M110 N0", "<ok", "> N1 G1 X1", "<Error:checksum mismatch, Last Line: 0",
                        "<Resend: 1", "=", "+100", "=", "+200", "> N1 G1 X1", "<ok", "> N2 G1 X2"}},
        TranscriptCase{
            "TenRequestsForOneLineStop", kFourMoves,
            Join({{"> N0 M110 N0", "<ok", "> N1 G1 X1"},
                  Repeat(9, {"<Error:checksum mismatch, Last Line: 0", "<Resend: 1", "<ok", "> N1 G1 X1"}),
                  {"<Error:checksum mismatch, Last Line: 0", "<Resend: 1", "<ok", "="}}),
            TSenderFault::kRepeated},
        TranscriptCase{"RequestForALineNeverSentStops",
                       kFourMoves,
                       {"> N0 M110 N0", "<ok", "> N1 G1 X1", "<Resend: 7", "<ok", "="},
                       TSenderFault::kUnknownLine},
        // The receive buffer's bytes bound the window before the slots do.
        TranscriptCase{
            "LongLinesKeepWithinTheReceiveBuffer",
            "M117 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nM117 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
            "M117 cccccccccccccccccccccccccccccccccccccccc\n",
            {"> N0 M110 N0", "<ok N0 P15 B3", "> N1 M117 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
             "> N2 M117 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "=", "<ok N1 P15 B3",
             "> N3 M117 cccccccccccccccccccccccccccccccccccccccc"}}),
    CaseName);

TEST(Sender, InjectedCommandsGoBetweenFileLinesAndReportTheirTags) {
  const TPrintFile file = TPrintFile::FromText(kFourMoves);
  TPrintSender sender(file);
  TFramedLine framed;
  ASSERT_NE(sender.Next(0), nullptr);
  sender.Take("ok", 0);
  ASSERT_NE(sender.Next(0), nullptr);  // G1 X1
  sender.Inject("M114", 7);
  sender.Take("ok", 0);
  EXPECT_EQ(sender.FileLinesAcknowledged(), 1U);
  ASSERT_TRUE(ParseFramedLine(*sender.Next(0), framed));
  EXPECT_EQ(framed.command, "M114");
  sender.Take("X:1.00 Y:0.00 Z:0.00 E:0.00 Count X:80 Y:0 Z:0", 0);
  sender.Take("ok", 0);
  EXPECT_EQ(sender.AckedTags(), std::vector<uint32_t>{7});
  // Held, the file gives nothing more, and a line framed but not written goes back.
  ASSERT_TRUE(ParseFramedLine(*sender.Next(0), framed));
  EXPECT_EQ(framed.command, "G1 X2");
  sender.Take("ok", 0);
  sender.HoldFile(true);
  EXPECT_EQ(sender.Next(0), nullptr);
  sender.HoldFile(false);
  ASSERT_TRUE(ParseFramedLine(*sender.Next(0), framed));
  EXPECT_EQ(framed.command, "G1 X3");
  EXPECT_EQ(framed.number, 4U) << "line numbers run on through injected commands";
}

TEST(Sender, UrgentLineTakesItsOwnOk) {
  const TPrintFile file = TPrintFile::FromText(kFourMoves);
  TPrintSender sender(file);
  ASSERT_NE(sender.Next(0), nullptr);
  sender.Take("ok", 0);
  ASSERT_NE(sender.Next(0), nullptr);  // G1 X1 in flight
  sender.NoteUrgent(6);                // M108 written past the window
  sender.Take("ok", 0);
  EXPECT_EQ(sender.FileLinesAcknowledged(), 1U);
  EXPECT_EQ(sender.Next(0), nullptr) << "the urgent line's ok is still to come";
  sender.Take("ok", 0);
  EXPECT_NE(sender.Next(0), nullptr);
}

// Marlin's serial side as queue.cpp has it: a receive buffer of 128 bytes (bytes beyond it are lost),
// BUFSIZE command slots, a line checked for its number and checksum as it is read, the buffer
// emptied at an error followed by "Resend:" and "ok", and an "ok" (advanced or not) as each command
// runs. A byte in every N has one bit flipped on the wire.
class MarlinModel {
 public:
  MarlinModel(bool advancedOk, uint32_t everyNthByteCorrupt, uint32_t seed)
      : advanced_(advancedOk), corruptEvery_(everyNthByteCorrupt), random_(seed), received_(seed * 37) {}

  void Receive(const std::string& line) {
    for (char c : line + "\r\n") {
      // One byte in every N, as a noisy line does it: XOR checksums miss two flips of one bit in a line.
      if (corruptEvery_ != 0 && ++received_ % corruptEvery_ == 0)
        c ^= static_cast<char>(1 << (random_() % 7));
      if (rx_.size() < kRxBytes)
        rx_.push_back(c);
      else
        ++overflows_;
    }
  }

  // Reads what the buffer holds into the slots and runs one command; the replies in order.
  std::vector<std::string> Step() {
    std::vector<std::string> replies;
    while (queue_.size() < kSlots && ReadLine(replies)) {
    }
    if (!queue_.empty()) {
      const auto [number, command] = queue_.front();
      queue_.pop_front();
      if (number >= 0) executed.push_back(command);
      replies.push_back(advanced_ && number >= 0 ? "ok N" + std::to_string(number) + " P15 B" +
                                                       std::to_string(kSlots - queue_.size() - 1)
                                                 : "ok");
    }
    return replies;
  }

  std::vector<std::string> executed;
  uint64_t overflows_ = 0;

 private:
  static constexpr size_t kRxBytes = 128;
  static constexpr size_t kSlots = 4;

  bool ReadLine(std::vector<std::string>& replies) {
    const auto end = std::find(rx_.begin(), rx_.end(), '\n');
    if (end == rx_.end()) return false;
    std::string line(rx_.begin(), end);
    rx_.erase(rx_.begin(), end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return true;
    if (line[0] != 'N') {
      queue_.emplace_back(-1, line);  // an unnumbered fragment: Marlin runs it as a command
      return true;
    }
    TFramedLine framed;
    const bool parsed = ParseFramedLine(line, framed);
    const bool m110 = parsed && framed.command.starts_with("M110");
    if (!parsed || (!m110 && static_cast<int64_t>(framed.number) != lastN_ + 1) || !framed.checksumMatches) {
      replies.push_back("Error:checksum mismatch, Last Line: " + std::to_string(lastN_));
      rx_.clear();
      replies.push_back("Resend: " + std::to_string(lastN_ + 1));
      replies.push_back("ok");
      return true;
    }
    lastN_ = m110 ? 0 : static_cast<int64_t>(framed.number);
    queue_.emplace_back(static_cast<int64_t>(framed.number), std::string(framed.command));
    return true;
  }

  bool advanced_;
  uint32_t corruptEvery_;
  std::mt19937 random_;
  uint64_t received_;
  std::deque<char> rx_;
  std::deque<std::pair<int64_t, std::string>> queue_;
  int64_t lastN_ = -1;
};

struct ModelCase {
  const char* name;
  bool advancedOk;
  uint32_t corruptEvery;
};

class SenderAgainstMarlin : public ::testing::TestWithParam<ModelCase> {};

TEST_P(SenderAgainstMarlin, RunsEveryLineOnceInOrder) {
  std::string text;
  std::vector<std::string> expected = {"M110 N0"};
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("G1 X" + std::to_string(i % 200) + " Y" + std::to_string(i % 7) + " E0.05");
    text += expected.back() + "\n";
  }
  const TPrintFile file = TPrintFile::FromText(text);
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    MarlinModel marlin(GetParam().advancedOk, GetParam().corruptEvery, seed);
    TPrintSender sender(file);
    uint32_t nowMs = 0;
    for (int round = 0; round < 200000 && !(sender.FileDone() && !sender.LinesInFlight()); ++round) {
      while (const std::string* line = sender.Next(nowMs)) marlin.Receive(*line);
      for (const std::string& reply : marlin.Step()) sender.Take(reply, nowMs);
      nowMs += 1;
      ASSERT_EQ(sender.Fault(), TSenderFault::kNone) << "seed " << seed;
    }
    EXPECT_EQ(marlin.overflows_, 0U) << "the sender must never overrun the receive buffer";
    // A corrupted line end can glue a fragment to nothing runnable; what ran must be the file, in order.
    std::vector<std::string> numbered;
    for (const std::string& command : marlin.executed) numbered.push_back(command);
    const auto differ = std::mismatch(numbered.begin(), numbered.end(), expected.begin(), expected.end());
    EXPECT_EQ(numbered, expected) << "seed " << seed << ": no line lost, none run twice; first difference at "
                                  << (differ.first - numbered.begin()) << ": "
                                  << (differ.first == numbered.end() ? "" : *differ.first);
    EXPECT_EQ(sender.FileLinesAcknowledged(), file.Count());
  }
}

INSTANTIATE_TEST_SUITE_P(Protocol, SenderAgainstMarlin,
                         ::testing::Values(ModelCase{"PlainOk", false, 0}, ModelCase{"AdvancedOk", true, 0},
                                           ModelCase{"PlainOkCorrupt", false, 300},
                                           ModelCase{"AdvancedOkCorrupt", true, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
