// The terminal's input through the presenter: keys held while the notice stands, mouse reports
// asked for where the terminal has a mouse and queued at screen positions, or dropped.
#include <csignal>

#include <gtest/gtest.h>

#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

class TerminalInputTest : public PresenterOnPty {};

TEST_F(TerminalInputTest, KeysTypedWhileTheNoticeStandsWaitForTheScreen) {
  Open("xterm-256color", "C.UTF-8", 80, 19);
  pty_->Type("d");
  EXPECT_FALSE(PresenterPollInput(100));
  EXPECT_FALSE(KeyboardPeek());
  pty_->Resize(80, 24);
  raise(SIGWINCH);
  PresenterPollInput(50);
  bool got = KeyboardPeek() || PresenterPollInput(200);
  ASSERT_TRUE(got);
  EXPECT_EQ(KeyboardRead(), CharKey('d'));
}

TEST_F(TerminalInputTest, AsksForSgrMouseReportsAndQueuesThemAtScreenPositions) {
  Open("xterm-256color");
  PresenterUseMouse(true);
  std::string on = pty_->Take();
  EXPECT_NE(on.find("\x1b[?1006;1000h"), std::string::npos) << on;
  pty_->Type("\x1b[<0;12;5M\x1b[<0;12;5m\x1b[<65;3;4M\x1b[<0;12;26M\x1b[M !!");
  std::vector<MouseEvent> got = TakeMouse();
  ASSERT_EQ(got.size(), 3u);  // the click below the 25 rows is dropped
  EXPECT_EQ(got[0].action, MouseAction::Click);
  EXPECT_EQ(got[0].col, 12);
  EXPECT_EQ(got[0].row, 5);
  EXPECT_EQ(got[1].action, MouseAction::WheelDown);
  EXPECT_EQ(got[1].col, 3);
  EXPECT_EQ(got[1].row, 4);
  EXPECT_EQ(got[2].action, MouseAction::Click);
  EXPECT_EQ(got[2].col, 1);
  EXPECT_FALSE(KeyboardPeek());
  // The mouse is given back with the terminal and taken again after.
  PresenterSuspend();
  EXPECT_NE(pty_->Take().find("1000l"), std::string::npos);
  PresenterResume();
  EXPECT_NE(pty_->Take().find("1000h"), std::string::npos);
  PresenterClose();
  EXPECT_NE(pty_->Take().find("1000l"), std::string::npos);
}

// On a short terminal a click lands on the screen row the view shows there.
TEST_F(TerminalInputTest, AClickOnAShortTerminalIsTakenAtTheViewsScreenRow) {
  Open("xterm-256color", "C.UTF-8", 80, 24);
  PresenterUseMouse(true);
  pty_->Take();
  PlaceCursor(5, 24);  // the view moves down by one row to keep the cursor in sight
  Send();
  pty_->Type("\x1b[<0;7;1M\x1b[<0;7;1m\x1b[<0;9;24M\x1b[<0;9;24m");
  std::vector<MouseEvent> got = TakeMouse();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].col, 7);
  EXPECT_EQ(got[0].row, 2);
  EXPECT_EQ(got[1].col, 9);
  EXPECT_EQ(got[1].row, 25);
}

// A report the program never read (the release of the click that ended it) is not left for
// what reads the terminal next: the input is drained once the mouse is off.
TEST_F(TerminalInputTest, ReportsLeftUnreadAreDrainedWhenTheMouseGoesOff) {
  Open("xterm-256color");
  PresenterUseMouse(true);
  pty_->Take();
  pty_->Type("\x1b[<0;30;13m");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  PresenterClose();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1000));  // a terminal that does not answer: a short wait
  EXPECT_NE(pty_->Take().find("\x1b[5n"), std::string::npos);
  pollfd p{pty_->Slave(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "input left for the shell";
}

// A lone Esc is Esc after ESCDELAY milliseconds (25 when unset), as curses programs have it.
TEST_F(TerminalInputTest, ALoneEscWaitsForEscDelay) {
  struct Case {
    const char* value;
    int notYetMs, byMs;
  } cases[] = {{nullptr, 0, 400}, {"600", 300, 1500}};
  for (const Case& c : cases) {
    if (c.value) setenv("ESCDELAY", c.value, 1);
    Open("xterm-256color");
    unsetenv("ESCDELAY");
    auto start = std::chrono::steady_clock::now();
    pty_->Type("\x1b");
    auto elapsed = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count();
    };
    while (!KeyboardPeek() && elapsed() < c.byMs) PresenterPollInput(10);
    ASSERT_TRUE(KeyboardPeek()) << (c.value ? c.value : "unset");
    EXPECT_GE(elapsed(), c.notYetMs) << (c.value ? c.value : "unset");
    EXPECT_EQ(KeyboardRead(), CharKey(27, 0x01));
    PresenterClose();
  }
}

// A terminal whose terminfo entry names no mouse is not asked for one.
TEST_F(TerminalInputTest, ATerminalWithoutAMouseIsNotAskedForOne) {
  Open("vt100", "C");
  PresenterUseMouse(true);
  std::string sent = pty_->Take();
  EXPECT_EQ(sent.find("1000h"), std::string::npos) << sent;
  PresenterClose();
  EXPECT_EQ(pty_->Take().find("1000l"), std::string::npos);
}

TEST_F(TerminalInputTest, WithoutTheMouseReportsAreDroppedAndNeverTyped) {
  std::string first = Open("xterm-256color");
  EXPECT_EQ(first.find("1000h"), std::string::npos);
  pty_->Type("\x1b[<0;12;5M\x1b[<0;12;5m\x1b[M abc");
  EXPECT_TRUE(TakeMouse().empty());
  ASSERT_TRUE(KeyboardPeek());
  EXPECT_EQ(KeyboardRead(), CharKey('c'));  // the X10 report is three bytes: a, b; then c
  EXPECT_FALSE(KeyboardPeek());
}

}  // namespace
