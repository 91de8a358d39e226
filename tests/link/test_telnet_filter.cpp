// Telnet commands taken out of a network printer's stream and refused.
#include <gtest/gtest.h>

#include <string>

#include "link/telnet_filter.h"

namespace {

// Values are taken as int because a byte such as 255 would be a narrowing error in a list of
// signed char. Zero bytes are kept, so kBinary (0) can stand in the middle of a stream.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr int kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44, kWindowSize = 31;

// The streams are std::string built through Bytes wherever they hold binary data, since a plain
// literal would end at its first zero byte. An empty `answers` means that nothing may be sent
// back.
struct FilterCase {
  const char* name;
  std::string received;
  std::string printerBytes;  // what the reply reader gets
  std::string answers;       // what goes back to the peer
  // Expected PeerSpeaksTelnet() after the whole stream. In the cases below an option command or a
  // finished sub-negotiation makes it true, while a doubled 0xFF, a two-byte command or a runaway
  // sub-negotiation leaves it false.
  bool telnet;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class TelnetFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTest, WholeAndByteByByte) {
  const FilterCase& c = GetParam();
  TTelnetFilter whole;
  std::string answers;
  EXPECT_EQ(whole.Take(c.received, answers), c.printerBytes);
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(whole.PeerSpeaksTelnet(), c.telnet);

  // TCP cuts the stream anywhere: a command split between reads is still one command.
  TTelnetFilter pieces;
  // Collects the replies of every call, so Take has to append to its second argument. If it
  // overwrote the text, only the reply of the last byte would be left to compare.
  std::string piecesAnswers;
  std::string printerBytes;
  for (const char byte : c.received) printerBytes += pieces.Take(std::string(1, byte), piecesAnswers);
  EXPECT_EQ(printerBytes, c.printerBytes);
  EXPECT_EQ(piecesAnswers, c.answers);
}

// The agreement case holds eight commands and expects five answers: DONT ECHO gets none, and
// neither do the repeated WILL BINARY and DO BINARY. In the dropped sub-negotiation the doubled
// 255 is data, and only the 255 240 after it ends the block.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetFilterTest,
    ::testing::Values(
        FilterCase{"RawStreamPassesUnchanged", "start\necho: External Reset\nok T:20.1 /0.0\n",
                   "start\necho: External Reset\nok T:20.1 /0.0\n", "", false},
        FilterCase{"OffersAreRefused", Bytes({kIac, kWill, kEcho, kIac, kWill, kComPort}) + "ok\n", "ok\n",
                   Bytes({kIac, kDont, kEcho, kIac, kDont, kComPort}), true},
        // What ser2net sends first in telnet mode.
        FilterCase{"BinaryAndNoGoAheadAreAgreedOnce",
                   Bytes({kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead, kIac, kWill, kEcho, kIac, kDont,
                          kEcho, kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kWill, kBinary, kIac, kDo, kBinary}) +
                       "start\n",
                   "start\n",
                   Bytes({kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead, kIac, kDont, kEcho, kIac, kWill,
                          kBinary, kIac, kDo, kBinary}),
                   true},
        FilterCase{"RequestsAreRefused", Bytes({kIac, kDo, kWindowSize}) + "ok\n", "ok\n",
                   Bytes({kIac, kWont, kWindowSize}), true},
        FilterCase{"RefusalsAreNotAnswered", "o" + Bytes({kIac, kWont, kEcho, kIac, kDont, kEcho}) + "k\n", "ok\n", "",
                   true},
        FilterCase{"SubnegotiationIsDropped",
                   "ok" + Bytes({kIac, kSb, kComPort, 101, 0, 3, 208, 144, kIac, kIac, kIac, kSe}) + "\n", "ok\n", "",
                   true},
        FilterCase{"EscapedFfIsOneByte", "T:" + Bytes({kIac, kIac}) + "\n", "T:" + Bytes({kIac}) + "\n", "", false},
        FilterCase{"TwoByteCommandsAreDropped", Bytes({kIac, 241, 'o', kIac, 249, 'k', '\n'}), "ok\n", "", false},
        // Line noise that happens to open a sub-negotiation must not swallow the printer's output for good.
        FilterCase{"RunawaySubnegotiationGivesUp",
                   Bytes({kIac, kSb}) + std::string(TTelnetFilter::kMaxSubnegotiationBytes, 'x') + "ok\n", "ok\n", "",
                   false}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Escape depends on what Take has seen before, so the same command is escaped in both states of
// one filter.
TEST(TelnetFilterEscapeTest, DoublesFfOnlyForATelnetPeer) {
  TTelnetFilter filter;
  const std::string command = "M117 " + Bytes({kIac}) + "\r\n";  // "я" in code page 1251
  EXPECT_EQ(filter.Escape(command), command) << "a raw stream carries 0xFF as it is";
  std::string answers;
  // Only the change of state matters here: the refusal written to `answers` is not checked, as the
  // stream cases cover it.
  filter.Take(Bytes({kIac, kWill, kEcho}), answers);
  EXPECT_EQ(filter.Escape(command), "M117 " + Bytes({kIac, kIac}) + "\r\n");
  filter.Reset();
  EXPECT_FALSE(filter.PeerSpeaksTelnet()) << "a new connection starts raw";
}

}  // namespace
