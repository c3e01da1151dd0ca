// How the presenter leaves the terminal, by a normal close and by SIGTERM: a terminal with an
// alternate screen gets its own screen back; one without is cleared, so that the program's last
// screen does not stay behind the prompt as if it were still running.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/video.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_guard.h"
#include "tests/support/support.h"

namespace {

struct LeaveCase {
  const char* term;
  bool bySignal;
  const char* leave;  // what must come after the drawn screen
  bool cleared;       // the clear sequence is sent after it
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.term << (c.bySignal ? " by SIGTERM" : " by close");
}

class PresenterLeaveTest : public ::testing::TestWithParam<LeaveCase> {};

// Runs the presenter in a child on a fresh 80 x 25 pseudo-terminal: one marked cell drawn, then
// closed or ended by SIGTERM. Returns everything the terminal received.
std::string RunAndLeave(const LeaveCase& c) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);  // the final rows of the signal path
    setenv("LC_ALL", "C.UTF-8", 1);
    VideoReset(Adapter::Vga);
    std::uint8_t* mem = VideoActiveMemory();
    mem[(5 * VideoColumns + 7) * 2] = 'M';
    mem[(5 * VideoColumns + 7) * 2 + 1] = 0x07;
    VideoRowsWritten(5, 5);
    VideoTouched();
    std::string error;
    if (!PresenterOpenOn(slave, c.term, error)) _exit(2);
    TerminalGuardInstall(true);
    PresenterSend();
    if (c.bySignal) raise(SIGTERM);
    PresenterClose();
    _exit(0);
  }
  close(slave);
  int status = 0;
  std::string got = kxtest::ReadPtyUntilExit(master, pid, status);
  close(master);
  bool endedAsAsked = c.bySignal ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(endedAsAsked) << "status " << status;
  return got;
}

TEST_P(PresenterLeaveTest, LeavesNoStaleScreen) {
  const LeaveCase& c = GetParam();
  std::string out = RunAndLeave(c);
  std::size_t drawn = out.rfind('M');
  ASSERT_NE(drawn, std::string::npos) << out;
  std::string after = out.substr(drawn);
  EXPECT_NE(after.find(c.leave), std::string::npos) << after;
  bool cleared =
      after.find("\x1b[H\x1b[J") != std::string::npos || after.find("\x1b[H\x1b[2J") != std::string::npos;
  EXPECT_EQ(cleared, c.cleared) << after;
}

INSTANTIATE_TEST_SUITE_P(Terminals, PresenterLeaveTest,
                         ::testing::Values(LeaveCase{"vt100", false, "\x1b[H\x1b[J", true},
                                           LeaveCase{"vt100", true, "\x1b[H\x1b[J", true},
                                           LeaveCase{"linux", false, "\x1b[H\x1b[J", true},
                                           LeaveCase{"xterm-256color", false, "\x1b[?1049l", false},
                                           LeaveCase{"xterm-256color", true, "\x1b[?1049l", false}));

}  // namespace
