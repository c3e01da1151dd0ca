// Code page 437 on the terminal: as UTF-8, or the line-drawing set and ASCII without it.
#include <gtest/gtest.h>

#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

class GlyphsTest : public PresenterOnPty {};

TEST_F(GlyphsTest, ShowsCodePage437AsUnicodeInBiosColours) {
  Open("xterm-256color");
  Poke(0, 0, 0xC9, 0x1E);  // double top-left corner, yellow on blue
  Poke(1, 0, 0x00, 0x1E);  // NUL shows as a blank
  std::string out = Send();
  EXPECT_NE(out.find("\xE2\x95\x94"), std::string::npos);
  EXPECT_TRUE(HasSgr(out, "93")) << out;  // bright brown is ANSI bright yellow
  EXPECT_TRUE(HasSgr(out, "44")) << out;  // BIOS blue is ANSI 4
  EXPECT_EQ(out.find('\0'), std::string::npos);
}

TEST_F(GlyphsTest, FallsBackToLineDrawingWithoutUtf8) {
  Open("xterm", "C");
  Poke(0, 0, 0xC9, 0x07);
  Poke(1, 0, 0x82, 0x07);  // e acute: plain e in ASCII
  std::string out = Send();
  EXPECT_NE(out.find("\x1b(0l\x1b(Be"), std::string::npos) << out;
  EXPECT_EQ(out.find("\xE2"), std::string::npos);
}

}  // namespace
