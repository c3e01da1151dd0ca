// A resize that comes just before the presenter starts waiting for a key still ends the wait
// and repaints: the signal is made pending (held back) before the wait, as if it had arrived
// between the last check and the wait itself.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/video.h"
#include "platform/runtime/keyboard.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_guard.h"
#include "tests/support/support.h"

namespace {

TEST(PresenterWaitTest, AResizeJustBeforeTheWaitEndsItAndRepaints) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 60;  // too small: the notice
  ws.ws_row = 20;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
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
    sigset_t winch, previous;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, &previous);
    winsize big{};
    big.ws_col = 80;
    big.ws_row = 25;
    ioctl(slave, TIOCSWINSZ, &big);
    raise(SIGWINCH);  // pending until the wait lets it in
    auto start = std::chrono::steady_clock::now();
    PresenterPollInput(3000);
    auto waited = std::chrono::steady_clock::now() - start;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    PresenterClose();
    _exit(waited < std::chrono::milliseconds(1500) ? 0 : 3);
  }
  close(slave);
  int status = 0;
  std::string screen = kxtest::ReadPtyUntilExit(master, pid, status);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the wait ran its full time (3) or the presenter did not open (2)";
  std::size_t notice = screen.find("80 x 20");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(screen.find('Q', notice), std::string::npos) << "no repaint at the new size";
}

}  // namespace
