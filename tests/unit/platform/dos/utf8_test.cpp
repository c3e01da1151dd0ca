// The one UTF-8 helper: what it encodes, and which bytes it takes as a character.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/utf8.h"

TEST(Utf8, EncodesEveryLengthAndDecodesItBack) {
  for (char32_t ch : {U'A', U'\u00e9', U'\u2591', U'\U0001F600'}) {
    std::string s;
    std::size_t n = AppendUtf8(s, ch);
    ASSERT_EQ(n, s.size());
    std::size_t i = 0;
    char32_t back = 0;
    ASSERT_TRUE(DecodeUtf8(s, i, back));
    EXPECT_EQ(back, ch);
    EXPECT_EQ(i, n);
  }
  std::string s;
  AppendUtf8(s, U'\u2591');
  EXPECT_EQ(s, "\xE2\x96\x91");
}

TEST(Utf8, OnlyTheFormIsChecked) {
  struct Case {
    std::string bytes;
    bool taken;
    char32_t ch;
  } cases[] = {
      {"\xC3\xA9z", true, 0xE9},
      {"\xC3", false, 0},                  // cut short
      {"\xE2\x96", false, 0},              // cut short
      {"\xC3z", false, 0},                 // no continuation byte
      {"\x80", false, 0},                  // a continuation byte alone
      {"\xF8\x88\x80\x80\x80", false, 0},  // no lead byte of five
      {"\xC0\x80", true, 0},               // overlong, taken as it comes
      {"\xED\xA0\x80", true, 0xD800},      // a surrogate, too
  };
  for (const Case& c : cases) {
    std::size_t i = 0;
    char32_t ch = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, i, ch), c.taken) << c.bytes;
    if (c.taken) {
      EXPECT_EQ(ch, c.ch);
      EXPECT_NE(i, 0u);
    } else {
      EXPECT_EQ(i, 0u) << "moved over a broken sequence";
    }
  }
}
