// The terminal guard: the final screen's rows, SIGTERM restoring the terminal, and the
// signals of a wait for keys waking it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/bios_keyboard.h"
#include "platform/terminal/terminal_guard.h"
#include "tests/unit/platform/terminal/presenter_fixture.h"

namespace {

TEST(WriteFinalRowsTest, PrintsTheNonBlankRowsTrimmedAsUtf8) {
  VideoReset(Adapter::Vga);
  Poke(2, 1, 0xC9, 0x07);
  Poke(3, 1, 'A', 0x07);
  Poke(0, 4, 'B', 0x07);
  Poke(1, 4, 0x00, 0x07);  // NUL is a blank, trimmed like one
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  WriteFinalRows(p[1]);
  close(p[1]);
  EXPECT_EQ(ReadAll(p[0]),
            "  \xE2\x95\x94"
            "A\nB\n");
  close(p[0]);
}

TEST(TerminalGuardTest, SigtermRestoresTheTerminalAndPrintsTheFinalScreen) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    setenv("LC_ALL", "C.UTF-8", 1);
    VideoReset(Adapter::Vga);
    Poke(3, 2, 'G', 0x1F);
    std::string error;
    if (!PresenterOpenOn(slave, "xterm-256color", error)) _exit(2);
    TerminalGuardInstall(true);
    PresenterSend();
    raise(SIGTERM);
    _exit(3);
  }
  close(out[1]);
  std::string screen;
  int status = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadAll(out[0]), "   G\n");
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  std::size_t entered = screen.find("\x1b[?1049h"), left = screen.rfind("\x1b[?1049l");
  EXPECT_NE(entered, std::string::npos);
  EXPECT_NE(left, std::string::npos);
  EXPECT_GT(left, screen.find('G'));
  close(out[0]);
  close(master);
  close(slave);
}

// The wait for keys watches the wake descriptor beside the terminal: a resize, Ctrl-C or a
// resume after a stop that comes just before the wait begins must leave it readable, or the
// wait would sleep through it until the next key.
TEST(TerminalGuardTest, ResizeCtrlCAndResumeMakeTheWakeDescriptorReadable) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TerminalGuardInstall(true);
    int fd = TerminalGuardWakeFd();
    if (fd < 0 || TerminalGuardWakeFd() != fd) _exit(2);
    if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) _exit(3);  // no program we start gets it
    auto readable = [fd] {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    };
    if (readable()) _exit(4);
    int step = 10;
    for (int sig : {SIGWINCH, SIGINT, SIGTSTP}) {
      raise(sig);  // SIGTSTP stops here until the parent continues it
      if (!readable()) _exit(step);
      TerminalGuardTakeWake();
      if (readable()) _exit(step + 1);
      step += 10;
    }
    if (!BiosKeyboardTakeBreak()) _exit(5);
    if (!TerminalGuardTakeResized()) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  if (WIFSTOPPED(status)) {  // (an orphaned process group is not stopped)
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2-6: the descriptor; 10s: resize, 20s: Ctrl-C, 30s: resume";
}

}  // namespace
