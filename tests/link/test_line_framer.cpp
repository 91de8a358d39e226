// The bound on bytes carried while a printer line has no line feed yet.
#include <gtest/gtest.h>

#include "link/line_framer.h"

namespace {

// The bound is inclusive: exactly kMaxCarryBytes are kept. The CR LF then completes the line,
// though carry and ending together exceed the bound.
TEST(LineFramerTest, CarryUpToTheBoundWaitsForItsLineFeed) {
  TLineFramer framer;
  const std::string longLine(TLineFramer::kMaxCarryBytes, 'a');
  EXPECT_TRUE(framer.Push(longLine).empty()) << "a line as long as the bound is still carried";
  const auto lines = framer.Push("\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], longLine) << "and completed whole by its line feed";
}

TEST(LineFramerTest, CarryBeyondTheBoundIsHandedOnAsALine) {
  TLineFramer framer;
  const std::string head(TLineFramer::kMaxCarryBytes - 10, 'a');
  EXPECT_TRUE(framer.Push(head).empty());
  // 20 more bytes on a carry 10 below the bound make it 10 too long, so the whole carry comes out
  // at once without a line feed.
  const auto lines = framer.Push(std::string(20, 'b'));
  ASSERT_EQ(lines.size(), 1u) << "a line feed that never comes must not grow the carry without bound";
  EXPECT_EQ(lines[0], head + std::string(20, 'b'));
  EXPECT_EQ(framer.Push("ok\n"), std::vector<std::string>{"ok"}) << "framing goes on afresh after the bound";
}

TEST(LineFramerTest, CrLfSplitAtTheBoundEndsOneLine) {
  TLineFramer framer;
  const std::string longLine(TLineFramer::kMaxCarryBytes, 'a');
  // The carriage return is the one byte over the bound. It is stripped from the line handed on,
  // and the framer must remember it to swallow the line feed that opens the next push.
  const auto first = framer.Push(longLine + "\r");
  ASSERT_EQ(first.size(), 1u) << "past the bound the carry is handed on";
  EXPECT_EQ(first[0], longLine);
  EXPECT_EQ(framer.Push("\nok\n"), std::vector<std::string>{"ok"})
      << "the LF of the split CR LF ends no second, empty line";
  EXPECT_EQ(framer.Push("\n"), std::vector<std::string>{""}) << "a real empty line still is one";
}

// "X:10.00 Y:ok" would come out if the carry survived.
TEST(LineFramerTest, ResetDropsTheCarry) {
  TLineFramer framer;
  EXPECT_TRUE(framer.Push("X:10.00 Y:").empty());
  framer.Reset();
  EXPECT_EQ(framer.Push("ok\n"), std::vector<std::string>{"ok"});
}

}  // namespace
