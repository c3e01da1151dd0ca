// Code page 437 on the terminal: as UTF-8, or the line-drawing set and ASCII without it.
#include <gtest/gtest.h>

#include "platform/terminal/glyphs.h"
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

// Without UTF-8 the arrows are never sent as line-drawing letters (the VT100 set has none, and
// a terminal that mimics it shows the letter itself): ^ v < > in plain ASCII. Enter's sign is
// < and the line drawing's line and corner.
TEST_F(GlyphsTest, ArrowsWithoutUtf8AreAsciiAndEntersSignReads) {
  Open("xterm", "C");
  const std::uint8_t arrows[] = {0x18, 0x19, 0x1B, 0x1A, 0x1E, 0x1F, 0x11, 0x10};
  for (int i = 0; i < 8; ++i) Poke(i, 0, arrows[i], 0x07);
  Poke(10, 0, 0x11, 0x07);
  Poke(11, 0, 0xC4, 0x07);
  Poke(12, 0, 0xD9, 0x07);
  std::string out = Send();
  EXPECT_NE(out.find("^v<>^v<>"), std::string::npos) << out;
  EXPECT_NE(out.find("<\x1b(0qj"), std::string::npos) << out;
}

// Where the terminal has no line drawing, every character still has a readable stand-in of
// one printable ASCII byte: a frame reads .--. over '--', Enter's sign <-'.
TEST(GlyphTable, EveryCharacterHasAnAsciiStandIn) {
  std::setlocale(LC_ALL, "C");
  GlyphTable table;
  GlyphTableBuild(table, false, false);
  for (int code = 0; code < 256; ++code) {
    const Glyph& g = table[static_cast<std::size_t>(code)];
    ASSERT_EQ(g.length, 1) << code;
    EXPECT_FALSE(g.acs) << code;
    EXPECT_GE(g.bytes[0], 0x20) << code;
    EXPECT_LE(g.bytes[0], 0x7E) << code;
  }
  auto shown = [&](std::string_view codes) {
    std::string s;
    for (char c : codes) s += table[static_cast<unsigned char>(c)].bytes[0];
    return s;
  };
  EXPECT_EQ(shown("\x18\x19\x1B\x1A"), "^v<>");
  EXPECT_EQ(shown("\x11\xC4\xD9"), "<-'");
  EXPECT_EQ(shown("\xDA\xC4\xBF\xB3\xC0\xC4\xD9"), ".-.|'-'");
  EXPECT_EQ(shown("\xC9\xCD\xBB\xBA\xC8\xCD\xBC"), ".=.|'='");
  EXPECT_EQ(shown("\x82\x94\xE1"), "eoB");
}

}  // namespace
