// The pen through the presenter: attributes as select graphic renditions on terminals of
// 16, 8 and no colours, the monochrome adapter's attributes, and the filled-in capabilities
// the pen's moves and colours are made of.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/terminfo.h"
#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

class PenTest : public PresenterOnPty {};

struct AttrCase {
  const char* term;
  std::uint8_t attr;
  const char* expected;  // a parameter of a select graphic rendition sequence
};

void PrintTo(const AttrCase& c, std::ostream* os) {
  *os << c.term << " attribute " << std::hex << static_cast<int>(c.attr);
}

class PenAttrTest : public PresenterOnPty, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(PenAttrTest, RendersTheAttribute) {
  const AttrCase& c = GetParam();
  Open(c.term);
  Poke(3, 3, 'A', c.attr);
  std::string out = Send();
  EXPECT_TRUE(HasSgr(out, c.expected)) << out;
}

INSTANTIATE_TEST_SUITE_P(Terminals, PenAttrTest,
                         ::testing::Values(AttrCase{"xterm", 0x0E, "1"},  // 8 colours: bright is bold
                                           AttrCase{"xterm", 0x0E, "33"},
                                           AttrCase{"xterm-256color", 0x9F, "5"},   // bit 7 blinks
                                           AttrCase{"xterm-256color", 0x4F, "41"},  // BIOS red is ANSI 1
                                           AttrCase{"vt100", 0x70, "7"},  // no colour: light back reversed
                                           AttrCase{"vt100", 0x1F, "1"}));

TEST_F(PenTest, ModeSevenShowsMonochromeAttributes) {
  Open("xterm-256color");
  VideoReset(Adapter::Mda);
  Poke(0, 0, 'U', 0x01);  // underline
  Poke(1, 0, 'R', 0x70);  // reverse
  Poke(2, 0, '#', 0x00);  // invisible
  std::string out = Send();
  EXPECT_NE(out.find("\x1b[4mU"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[7mR"), std::string::npos) << out;
  EXPECT_EQ(out.find('#'), std::string::npos);
  EXPECT_EQ(out.find("\x1b[40m"), std::string::npos);  // no colours
}

// NO_COLOR set and not empty: a colour terminal shows the screen as one without colour (light
// backgrounds reversed, bright as bold); set but empty it is ignored.
TEST_F(PenTest, NoColorShowsTheScreenWithoutColour) {
  struct Case {
    const char* value;
    bool colour;
  } cases[] = {{"1", false}, {"yes", false}, {"", true}};
  for (const Case& c : cases) {
    setenv("NO_COLOR", c.value, 1);
    Open("xterm-256color");
    Poke(0, 0, 'M', 0x70);  // the menu's highlight: black on light grey
    Poke(1, 0, 'Y', 0x0E);  // yellow
    std::string out = Send();
    PresenterClose();
    unsetenv("NO_COLOR");
    bool anyColour = false;
    for (const char* p : {"30", "33", "37", "40", "47", "93", "97"}) anyColour = anyColour || HasSgr(out, p);
    EXPECT_EQ(anyColour, c.colour) << "NO_COLOR=" << c.value << " " << out;
    if (!c.colour) {
      EXPECT_TRUE(HasSgr(out, "7")) << out;  // the highlight still stands out
      EXPECT_TRUE(HasSgr(out, "1")) << out;
    }
  }
}

// Filled-in capabilities are kept for the next time they are asked for: each must come back
// as filling it in gives it, whatever was asked for in between, on another terminal too.
TEST_F(PenTest, FilledInCapabilitiesComeBackAsFillingThemInGivesThem) {
  Open("xterm-256color");
  TerminalCaps caps;
  TerminalCapsRead(caps);
  std::vector<std::string> first;
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t i = 0;
    for (int r = 0; r < 50; ++r) {
      for (int c = 0; c < 80; ++c, ++i) {
        int row = pass == 0 ? r : 49 - r, col = pass == 0 ? c : 79 - c;
        std::string s = TerminfoParam(caps.cup, row, col);
        if (pass == 0) first.push_back(s);
        ASSERT_EQ(s, first[static_cast<std::size_t>(row * 80 + col)]) << row << "," << col;
        if (i % 7 == 0) TerminfoParam(caps.setaf, c % 16);  // others in between
      }
    }
  }
  EXPECT_EQ(TerminfoParam(caps.cup, 3, 4), "\x1b[4;5H");
  EXPECT_EQ(TerminfoParam(caps.setaf, 9), "\x1b[91m");
  PresenterClose();
  Open("xterm");  // its setaf knows eight colours: the same number gives another string
  TerminalCapsRead(caps);
  EXPECT_EQ(TerminfoParam(caps.setaf, 9), "\x1b[39m");
  // A capability that keeps a static variable between uses is filled in anew every time.
  std::string remembers = "%gA%d%p1%PA";  // prints the last parameter, keeps this one
  TerminfoParam(remembers, 5);
  EXPECT_EQ(TerminfoParam(remembers, 7), "5");
  EXPECT_EQ(TerminfoParam(remembers, 5), "7");
}

// The pen keeps the moves and changes of style it made, under what each depends on: the same
// changes of the screen made again, once those are kept, send the same bytes as the first time.
TEST_F(PenTest, KeptMovesAndStylesSendWhatMakingThemAnewSends) {
  for (const char* term : {"xterm-256color", "xterm", "vt100", "linux", "screen"}) {
    Open(term);
    std::vector<std::uint8_t> start(VideoActiveMemory(), VideoActiveMemory() + VideoActiveBytes());
    const std::uint8_t attrs[] = {0x07, 0x1F, 0x70, 0x0E, 0x4F, 0x17, 0x00, 0x8F, 0x30};
    std::vector<std::string> passes;
    for (int pass = 0; pass < 2; ++pass) {
      // Each pass from the same screen, painted anew: the pen knows nothing of the terminal.
      PresenterSuspend();
      std::memcpy(VideoActiveMemory(), start.data(), start.size());
      VideoRowsWritten(0, VideoMaxRows - 1);
      PresenterResume();
      pty_->Take();
      std::mt19937 random(7);
      for (int step = 0; step < 300; ++step) {
        int row = static_cast<int>(random() % 25), col = static_cast<int>(random() % 80);
        int length = 1 + static_cast<int>(random() % 12);
        std::uint8_t attr = attrs[random() % sizeof attrs];
        for (int c = col; c < col + length && c < 80; ++c) {
          Poke(c, row, static_cast<std::uint8_t>(random() % 3 == 0 ? ' ' : 'a' + random() % 26), attr);
        }
        if (step % 3 == 0) PresenterSend();
      }
      PresenterSend();
      passes.push_back(pty_->Take());
    }
    EXPECT_EQ(passes[0], passes[1]) << term;
    EXPECT_GT(passes[0].size(), 1000u) << term;
    PresenterClose();
  }
}

}  // namespace
