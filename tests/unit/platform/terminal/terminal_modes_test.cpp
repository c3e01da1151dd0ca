// Full-screen use entered and left from the terminfo entry alone, against curses itself doing
// what the presenter had it do (newterm, raw, noecho, nonl, a window with the keypad local and
// the meta key on, refresh; def_prog_mode and endwin; reset_prog_mode and a cleared refresh):
// the same bytes in the same order and the same modes, terminal type by terminal type.
#include <curses.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/terminal_modes.h"
#include "tests/support/support.h"

namespace {

struct ModesCase {
  const char* term;
  int rows;
  const char* linesSetting;  // LINES in the environment, or null
  bool noPadding;            // NCURSES_NO_PADDING set
};

void PrintTo(const ModesCase& c, std::ostream* os) {
  *os << c.term << " " << c.rows << " rows" << (c.linesSetting ? " LINES=" : "")
      << (c.linesSetting ? c.linesSetting : "") << (c.noPadding ? " no padding" : "");
}

// The terminal's modes, written to it as text between the bytes sent.
void MarkModes(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  std::string mark = "|modes " + std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " +
                     std::to_string(t.c_lflag) + " " + std::to_string(t.c_cflag);
  for (cc_t c : t.c_cc) mark += " " + std::to_string(c);
  mark += "|";
  ssize_t n = write(fd, mark.data(), mark.size());
  (void)n;
}

// Runs `steps` in a child on a fresh 80-column pseudo-terminal; everything it received.
std::string OnPty(const ModesCase& c, const std::function<bool(int)>& steps) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = static_cast<unsigned short>(c.rows);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return "no pty";
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (c.linesSetting) setenv("LINES", c.linesSetting, 1);
    if (c.noPadding) setenv("NCURSES_NO_PADDING", "1", 1);
    std::setlocale(LC_CTYPE, "");
    _exit(steps(slave) ? 0 : 2);
  }
  close(slave);
  int status = 0;
  std::string got = kxtest::ReadPtyUntilExit(master, pid, status);
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += "|failed|";
  return got;
}

bool AsCursesDoes(int tty, const char* term) {
  FILE* out = fdopen(fcntl(tty, F_DUPFD_CLOEXEC, 3), "w");
  FILE* in = fdopen(fcntl(tty, F_DUPFD_CLOEXEC, 3), "r");
  SCREEN* screen = newterm(term, out, in);
  if (screen == nullptr) return false;
  set_term(screen);
  raw();
  noecho();
  nonl();
  WINDOW* w = newwin(1, 1, 0, 0);
  keypad(w, FALSE);
  nodelay(w, TRUE);
  meta(w, TRUE);
  refresh();
  MarkModes(tty);
  def_prog_mode();
  endwin();
  MarkModes(tty);
  reset_prog_mode();
  clearok(curscr, TRUE);
  refresh();
  MarkModes(tty);
  endwin();
  MarkModes(tty);
  return true;
}

void Send(int fd, const std::string& s) {
  ssize_t n = write(fd, s.data(), s.size());
  (void)n;
}

bool FromTerminfo(int tty, const char* term) {
  int fd = fcntl(tty, F_DUPFD_CLOEXEC, 3);
  termios found{};
  tcgetattr(fd, &found);
  if (!TerminfoLoad(term, fd)) return false;
  termios full = FullScreenModes(found);
  int rows = TerminfoRows();
  tcsetattr(fd, TCSADRAIN, &full);
  Send(fd, FullScreenEnter(true, rows));
  MarkModes(tty);
  Send(fd, FullScreenLeave(rows));
  tcsetattr(fd, TCSADRAIN, &found);
  MarkModes(tty);
  tcsetattr(fd, TCSADRAIN, &full);
  Send(fd, FullScreenEnter(false, rows));
  MarkModes(tty);
  Send(fd, FullScreenLeave(rows));
  tcsetattr(fd, TCSADRAIN, &found);
  MarkModes(tty);
  TerminfoUnload();
  return true;
}

class TerminalModesTest : public ::testing::TestWithParam<ModesCase> {};

TEST_P(TerminalModesTest, EntersAndLeavesAsCursesDoes) {
  const ModesCase& c = GetParam();
  std::string curses = OnPty(c, [&](int tty) { return AsCursesDoes(tty, c.term); });
  std::string ours = OnPty(c, [&](int tty) { return FromTerminfo(tty, c.term); });
  ASSERT_EQ(curses.find("|failed|"), std::string::npos) << "curses cannot open " << c.term;
  EXPECT_EQ(ours, curses);
}

// Alternate screens of both kinds and none, scroll regions, margins, a line-drawing set that
// must be enabled, padding with and without flow control, mandatory padding, no sgr0.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalModesTest,
    ::testing::Values(ModesCase{"xterm-256color", 50, nullptr, false},
                      ModesCase{"xterm-256color", 24, nullptr, false},
                      ModesCase{"xterm-256color", 50, "30", false}, ModesCase{"xterm", 25, nullptr, false},
                      ModesCase{"xterm-mono", 25, nullptr, false}, ModesCase{"screen", 25, nullptr, false},
                      ModesCase{"tmux-256color", 50, nullptr, false}, ModesCase{"linux", 25, nullptr, false},
                      ModesCase{"vt100", 25, nullptr, false}, ModesCase{"vt52", 25, nullptr, false},
                      ModesCase{"rxvt-unicode", 25, nullptr, false}, ModesCase{"ansi", 25, nullptr, false},
                      ModesCase{"sun", 25, nullptr, false}, ModesCase{"cygwin", 25, nullptr, false},
                      ModesCase{"a80", 25, nullptr, false}, ModesCase{"a80", 25, nullptr, true},
                      ModesCase{"adm1a", 25, nullptr, false}, ModesCase{"wy50", 25, nullptr, false}));

TEST(TerminfoLoadTest, RefusesWhatCursesRefuses) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(TerminfoLoad("no-such-terminal-type", slave));
  EXPECT_FALSE(TerminfoLoad("unknown", slave));  // a generic type
  EXPECT_TRUE(TerminfoLoad("vt100", slave));
  TerminfoUnload();
  close(master);
  close(slave);
}

}  // namespace
