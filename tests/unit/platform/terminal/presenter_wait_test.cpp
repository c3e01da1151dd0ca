// A resize that comes just before the presenter starts waiting for a key still ends the wait
// and repaints: the signal is made pending (held back) before the wait, as if it had arrived
// between the last check and the wait itself. A terminal made smaller and back before the
// presenter looked is painted anew too, though its size is the one the presenter knew.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/dos/video.h"
#include "platform/runtime/keyboard.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_guard.h"
#include "tests/support/support.h"

namespace {

void SetSize(int fd, int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(fd, TIOCSWINSZ, &ws);
}

// What a child made of the presenter sent to its terminal: the child opens it on a
// pseudo-terminal of the given size with a Q on row 3, sends, runs the body (given the
// terminal) with the guard's handlers installed, and ends with the body's exit code (2: the
// presenter did not open).
template <typename Body>
std::string PresenterChild(int cols, int rows, Body body, int& code) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return "no pseudo-terminal";
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setenv("LC_ALL", "C.UTF-8", 1);
    VideoReset(Adapter::Vga);
    KeyboardUseTerminal();
    std::uint8_t* mem = VideoActiveMemory();
    mem[(3 * VideoColumns + 5) * 2] = 'Q';
    mem[(3 * VideoColumns + 5) * 2 + 1] = 0x07;
    VideoRowsWritten(3, 3);
    VideoTouched();
    std::string error;
    if (!PresenterOpenOn(slave, "xterm-256color", error)) _exit(2);
    TerminalGuardInstall(true);
    PresenterSend();
    int result = body(slave);
    PresenterClose();
    _exit(result);
  }
  close(slave);
  int status = 0;
  std::string screen = kxtest::ReadPtyUntilExit(master, pid, status);
  close(master);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return screen;
}

TEST(PresenterWaitTest, AResizeJustBeforeTheWaitEndsItAndRepaints) {
  int code = -1;
  std::string screen = PresenterChild(
      60, 20,  // too small: the notice
      [](int slave) {
        sigset_t winch, previous;
        sigemptyset(&winch);
        sigaddset(&winch, SIGWINCH);
        sigprocmask(SIG_BLOCK, &winch, &previous);
        SetSize(slave, 80, 25);
        raise(SIGWINCH);  // pending until the wait lets it in
        auto start = std::chrono::steady_clock::now();
        PresenterPollInput(3000);
        auto waited = std::chrono::steady_clock::now() - start;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return waited < std::chrono::milliseconds(1500) ? 0 : 3;
      },
      code);
  EXPECT_EQ(code, 0) << "the wait ran its full time (3) or the presenter did not open (2)";
  std::size_t notice = screen.find("80 x 20");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(screen.find('Q', notice), std::string::npos) << "no repaint at the new size";
}

TEST(PresenterWaitTest, ATerminalMadeSmallerAndBackBeforeTheLookIsPaintedAnew) {
  int code = -1;
  std::string screen = PresenterChild(
      80, 25,
      [](int slave) {
        // The terminal dropped what it had no room for at 40 x 10; its two resizes came as one
        // signal, taken after both.
        SetSize(slave, 40, 10);
        SetSize(slave, 80, 25);
        raise(SIGWINCH);
        PresenterPollInput(0);
        return 0;
      },
      code);
  EXPECT_EQ(code, 0) << "the presenter did not open (2)";
  EXPECT_EQ(std::count(screen.begin(), screen.end(), 'Q'), 2) << "not painted again after the resize";
}

}  // namespace
