// The screen diff through the presenter: only changed cells sent, blanks erased, moved blocks
// scrolled, the cursor placed.
#include <gtest/gtest.h>

#include "platform/runtime/console.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

class ScreenDiffTest : public PresenterOnPty {};

TEST_F(ScreenDiffTest, SendsOnlyTheCellsThatChanged) {
  Open("xterm-256color");
  EXPECT_EQ(Send(), "");
  Poke(40, 10, 'X', 0x07);
  std::string one = Send();
  EXPECT_NE(one.find("\x1b[11;41H"), std::string::npos);
  EXPECT_NE(one.find('X'), std::string::npos);
  EXPECT_LT(one.size(), 40u);
  EXPECT_EQ(Send(), "");
}

// Only the rows the video memory marks as written are compared again: each way of writing it
// must mark what it wrote, or the terminal would keep showing the old cells.
TEST_F(ScreenDiffTest, WhatEveryWriterOfTheVideoMemoryWritesIsSent) {
  Open("xterm-256color");
  // The console's writes may send on their own (paced): what arrived is taken either way.
  auto sent = [this] {
    PresenterSend();
    return pty_->Take();
  };
  ConsoleReset();
  sent();
  PutText("Q", 10, 3, 0x07);
  EXPECT_NE(sent().find('Q'), std::string::npos) << "PutText";
  SavedScreen saved = nullptr;
  SaveScreen(saved);
  PutText("R", 10, 3, 0x07);
  EXPECT_NE(sent().find('R'), std::string::npos);
  RestoreScreen(saved);
  EXPECT_NE(sent().find('Q'), std::string::npos) << "a saved screen restored";
  ConsoleGotoXY(5, 20);
  ConsoleWrite("W");
  EXPECT_NE(sent().find('W'), std::string::npos) << "the console's write";
  ConsoleGotoXY(1, 19);
  ConsoleDeleteLine();
  EXPECT_NE(sent().find('W'), std::string::npos) << "a line deleted moves the rows below it up";
  ConsoleClearWindow();
  EXPECT_FALSE(sent().empty()) << "the window cleared";
  EXPECT_EQ(sent(), "");
}

TEST_F(ScreenDiffTest, MovingAHighlightBarCostsLittle) {
  Open("xterm-256color");
  for (int r = 0; r < 25; ++r) Fill(r, 0, 80, 0x1F);
  Fill(5, 20, 50, 0x70);
  Send();
  Fill(5, 20, 50, 0x1F);
  Fill(6, 20, 50, 0x70);
  EXPECT_LT(Send().size(), 200u);
}

TEST_F(ScreenDiffTest, ABlockMovedByOneLineIsScrolledNotResent) {
  Open("xterm-256color");
  auto line = [](int r, int n) {
    for (int c = 0; c < 80; ++c) Poke(c, r, static_cast<std::uint8_t>('A' + (n + c) % 26), 0x0F);
  };
  for (int r = 1; r <= 21; ++r) line(r, r);
  Send();
  for (int r = 1; r <= 20; ++r) line(r, r + 1);  // up by one, a new last line
  line(21, 40);
  std::string up = Send();
  EXPECT_NE(up.find("\x1b[2;22r"), std::string::npos);  // a scrolling region over the block
  EXPECT_LT(up.size(), 300u);
  for (int r = 21; r >= 2; --r) line(r, r);  // and down again
  line(1, 50);
  std::string down = Send();
  EXPECT_NE(down.find("\x1bM"), std::string::npos);  // reverse index at the region's top
  EXPECT_LT(down.size(), 300u);
  EXPECT_EQ(Send(), "");
}

TEST_F(ScreenDiffTest, AColourChangeIsOneSequenceAndRunsOfBlanksAreErased) {
  Open("xterm-256color");
  Poke(10, 4, 'A', 0x1E);  // yellow on blue: both colours change at once
  std::string one = Send();
  EXPECT_NE(one.find("\x1b[93;44mA"), std::string::npos) << one;
  for (int c = 0; c < 80; ++c) Poke(c, 6, c < 5 ? 'B' : ' ', 0x17);            // blanks to the row's end
  for (int c = 0; c < 80; ++c) Poke(c, 7, c < 3 || c > 76 ? 'C' : ' ', 0x17);  // blanks inside
  std::string rows = Send();
  EXPECT_NE(rows.find("BBBBB\x1b[K"), std::string::npos) << rows;  // erased to the end
  EXPECT_NE(rows.find("CCC\x1b[74X"), std::string::npos) << rows;  // erased by count
  EXPECT_LT(rows.size(), 60u) << rows;
  EXPECT_EQ(Send(), "");
  // A short run is sent as it is.
  for (int c = 0; c < 80; ++c) Poke(c, 9, c >= 10 && c < 15 ? ' ' : 'D', 0x17);
  std::string shortRun = Send();
  EXPECT_NE(shortRun.find("DDDDD     DDDDD"), std::string::npos) << shortRun;
  EXPECT_EQ(shortRun.find('X'), std::string::npos) << shortRun;
}

TEST_F(ScreenDiffTest, ReversedBlanksAreNeverErased) {
  Open("vt100");  // no colours: a light background is shown reversed
  for (int c = 0; c < 80; ++c) Poke(c, 9, c < 10 ? 'D' : ' ', 0x70);  // blanks to the row's end
  std::string out = Send();
  EXPECT_NE(out.find(std::string(70, ' ')), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[K"), std::string::npos) << out;
}

TEST_F(ScreenDiffTest, PutsTheCursorWhereTheProgramDid) {
  Open("xterm-256color");
  SetHardwareCursor(10, 3);
  std::string shown = Send();
  EXPECT_NE(shown.find("\x1b[4;11H"), std::string::npos);
  Regs r;
  r.ax = 0x0100;
  r.cx = 0x2000;  // hidden
  Int10(r);
  EXPECT_NE(Send().find("\x1b[?25l"), std::string::npos);
}

}  // namespace
