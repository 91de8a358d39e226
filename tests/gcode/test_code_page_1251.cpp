// Code page 1251 by table: every defined byte and back, Cyrillic both ways, what the code page lacks.
#include <gtest/gtest.h>

#include <string>

#include "gcode/code_page_1251.h"

namespace {

// Converts single bytes and short strings between code page 1251 and UTF-16 and compares them with
// spelled-out results, where U+FFFD marks an undefined byte and a question mark a character
// without one.
TEST(CodePage1251, EveryDefinedByteComesBackAsItWas) {
  for (int byte = 0; byte < 256; ++byte) {
    // This byte becomes U+FFFD, which goes back as a question mark, so it cannot make the round
    // trip.
    if (byte == 0x98) continue;
    const std::string one(1, static_cast<char>(byte));
    const std::u16string text = Cp1251ToUtf16(one);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NE(text[0], u'\uFFFD') << "byte " << byte;
    EXPECT_EQ(Utf16ToCp1251(text), one) << "byte " << byte;
  }
}

TEST(CodePage1251, CyrillicAndThePunctuationOfTheUpperHalf) {
  EXPECT_EQ(Cp1251ToUtf16("\xcf\xf0\xe8\xe2\xe5\xf2 G28"), u"Привет G28");
  EXPECT_EQ(Cp1251ToUtf16("\xa8\xb8\xb9\x96\xab\xbb\xb0"), u"Ёё№–«»°");
  EXPECT_EQ(Utf16ToCp1251(u"Принтер отключен"), "\xcf\xf0\xe8\xed\xf2\xe5\xf0 \xee\xf2\xea\xeb\xfe\xf7\xe5\xed");
  EXPECT_EQ(Utf16ToCp1251(u"€ 5 ℃"), "\x88 5 ?") << "a character the code page lacks is a question mark";
}

TEST(CodePage1251, WhatTheCodePageLeavesUndefined) {
  EXPECT_EQ(Cp1251ToUtf16("a\x98z"), u"a\uFFFDz") << "the one undefined byte";
  EXPECT_EQ(Utf16ToCp1251(u"a\uFFFDz"), "a?z");
  EXPECT_EQ(Utf16ToCp1251(u"\U0001F600"), "??") << "each half of a pair outside the first plane";
  // The length is given because a plain literal would end at the zero byte and leave just "a".
  EXPECT_EQ(Cp1251ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

}  // namespace
