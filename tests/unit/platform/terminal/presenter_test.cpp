// Opening, suspending and closing the terminal: what it is left as, and a terminal type refused.
#include <termios.h>

#include <gtest/gtest.h>

#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

// Checks what the terminal is left as from two sides: the escape sequences that reached the
// pseudo-terminal, and the line settings tcgetattr reads from its slave side. The refusal test
// uses a bare pseudo-terminal without the fixture.
class PresenterTest : public PresenterOnPty {};

TEST_F(PresenterTest, SuspendGivesTheTerminalBackAndResumeRepaints) {
  Open("xterm-256color");
  Poke(0, 0, 'R', 0x07);
  Send();
  PresenterSuspend();
  // Take empties the buffer, so an R found after the resume can only come from a repaint.
  std::string left = pty_->Take();
  EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos);
  termios t{};
  tcgetattr(pty_->Slave(), &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  PresenterResume();
  std::string back = pty_->Take();
  EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(back.find('R'), std::string::npos);
  tcgetattr(pty_->Slave(), &t);
  EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST_F(PresenterTest, CloseLeavesTheTerminalCooked) {
  Open("xterm-256color");
  // TearDown closes the presenter again, so a second close must do no harm.
  PresenterClose();
  EXPECT_FALSE(PresenterActive());
  termios t{};
  tcgetattr(pty_->Slave(), &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_NE(pty_->Take().find("\x1b[?1049l"), std::string::npos);
}

// No fixture cleans up here, so both descriptors are closed by hand.
TEST(PresenterOpenTest, RefusesAnUnknownTerminalType) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string error;
  EXPECT_FALSE(PresenterOpenOn(slave, "no-such-terminal-type", error));
  EXPECT_NE(error.find("no-such-terminal-type"), std::string::npos);
  EXPECT_FALSE(PresenterActive());
  close(master);
  close(slave);
}

}  // namespace
