// What of the screen a terminal of another size shows: the rows it has, a view that follows
// the cursor on a short one, a notice on one too small.
#include <csignal>

#include <gtest/gtest.h>

#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

class TerminalViewTest : public PresenterOnPty {};

TEST_F(TerminalViewTest, ShowsOnlyTheRowsTheTerminalHas) {
  Open("xterm-256color", "C.UTF-8", 80, 30);
  Regs r;
  r.ax = 0x1112;  // 8 x 8 font: 50 rows
  Int10(r);
  Poke(0, 29, 'Y', 0x07);
  Poke(0, 40, 'Z', 0x07);
  std::string out = Send();
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos);
}

TEST_F(TerminalViewTest, ASmallTerminalGetsANoticeUntilItGrows) {
  std::string notice = Open("xterm-256color", "C.UTF-8", 60, 20);
  EXPECT_NE(notice.find("80 x 20"), std::string::npos);
  Poke(0, 0, 'Q', 0x07);
  EXPECT_EQ(Send(), "");
  pty_->Resize(80, 25);
  raise(SIGWINCH);
  PresenterPollInput(50);
  std::string repaint = pty_->Take();
  EXPECT_NE(repaint.find('Q'), std::string::npos);
}

TEST_F(TerminalViewTest, AShortTerminalShowsAViewThatFollowsTheRowWrittenLast) {
  Open("xterm-256color", "C.UTF-8", 80, 20);
  HideCursor();
  Write(0, 0, 'T');
  Write(0, 19, 'A');
  std::string top = Send();
  EXPECT_NE(top.find('T'), std::string::npos);
  EXPECT_NE(top.find("\x1b[20;1HA"), std::string::npos) << "the view moved without need";
  // Row 25 written: the view moves down just enough (five rows), the top row goes.
  Write(0, 24, 'B');
  std::string down = Send();
  EXPECT_NE(down.find("\x1b[20;1HB"), std::string::npos) << down;
  EXPECT_NE(down.find("\x1b[15;1HA"), std::string::npos) << down;
  // A row inside the view does not move it; one above moves it up to that row.
  Write(1, 10, 'C');
  std::string inside = Send();
  // (The blank before it, erased with the row, is written now, as a repaint would send it.)
  EXPECT_TRUE(inside.find("\x1b[6;2HC") != std::string::npos ||
              inside.find("\x1b[6;1H C") != std::string::npos)
      << inside;
  Write(0, 2, 'D');
  std::string up = Send();
  EXPECT_NE(up.find("\x1b[1;1HD"), std::string::npos) << up;
  EXPECT_NE(up.find("\x1b[18;1HA"), std::string::npos) << up;
}

TEST_F(TerminalViewTest, AShortTerminalKeepsTheShownCursorInSight) {
  Open("xterm-256color", "C.UTF-8", 80, 24);
  Write(0, 0, 'T');
  Write(0, 24, 'B');  // the row written last, but the cursor decides
  PlaceCursor(5, 3);
  std::string out = Send();
  EXPECT_NE(out.find('T'), std::string::npos);
  EXPECT_EQ(out.find('B'), std::string::npos);
  EXPECT_NE(out.find("\x1b[4;6H"), std::string::npos) << out;
  PlaceCursor(5, 24);
  out = Send();
  EXPECT_NE(out.find("\x1b[24;1HB"), std::string::npos) << out;
}

}  // namespace
