#include "platform/terminal/terminal_guard.h"

#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/cp437.h"
#include "platform/dos/video.h"
#include "platform/host/ending_signals.h"
#include "platform/host/temporaries.h"

namespace {

// Everything here is read by signal handlers: plain data, filled before they are installed.
int TtyFd = -1;
termios Found{};
bool HaveFound = false;
char Leave[512];
std::size_t LeaveLength = 0;
volatile std::sig_atomic_t FullScreen = 0;
volatile std::sig_atomic_t Continued = 0;
volatile std::sig_atomic_t Resized = 0;
volatile pid_t Child = 0;  // a program started by us that we wait for; 0: none
volatile std::sig_atomic_t WakeFd = -1;
bool WakeTried = false;
bool Installed = false;
bool Interactive = false;
struct sigaction PreviousWinch {};

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Signal-time restore: only tcsetattr() and write().
void RestoreTerminalNow() {
  if (!FullScreen || TtyFd < 0) return;
  FullScreen = 0;
  if (HaveFound) tcsetattr(TtyFd, TCSANOW, &Found);
  WriteAll(TtyFd, Leave, LeaveLength);
}

void SetAction(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A handler that restores the terminal from the background must not be stopped by it.
  sigaddset(&sa.sa_mask, SIGTTOU);
  sigaction(sig, &sa, nullptr);
}

void OnEnding(int sig) {
  RestoreTerminalNow();
  RemoveTemporaries();
  // What we started ends with us, rather than being left on the terminal without us.
  if (Child > 0 && (sig == SIGTERM || sig == SIGHUP)) kill(Child, sig);
  WriteFinalRows(STDOUT_FILENO);
  RaiseSignalDefault(sig);
}

// Tells a wait for keys that a handler noted something for the presenter.
void Wake() {
  int fd = WakeFd;
  if (fd < 0) return;
  int savedErrno = errno;
  std::uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;  // full only after 2^64 - 2 signals not yet taken
  errno = savedErrno;
}

void OnInterrupt(int) {
  BiosKeyboardRaiseBreak();
  Wake();
}

void OnStop(int sig) {
  int savedErrno = errno;
  bool wasFullScreen = FullScreen != 0;
  RestoreTerminalNow();
  RaiseSignalDefault(sig);  // stops here; returns after SIGCONT
  SetAction(SIGTSTP, OnStop);
  if (wasFullScreen) Continued = 1;
  Wake();
  errno = savedErrno;
}

void OnWinch(int sig) {
  Resized = 1;
  Wake();
  // A handler that was there before ours (a caller's) runs too.
  if (PreviousWinch.sa_flags & SA_SIGINFO) {
    if (PreviousWinch.sa_sigaction) PreviousWinch.sa_sigaction(sig, nullptr, nullptr);
  } else if (PreviousWinch.sa_handler != SIG_DFL && PreviousWinch.sa_handler != SIG_IGN &&
             PreviousWinch.sa_handler != nullptr) {
    PreviousWinch.sa_handler(sig);
  }
}

void RestoreHandlers() {
  if (!Installed) return;
  Installed = false;
  SetAction(SIGINT, SIG_DFL);
  for (int sig : EndingSignals) SetAction(sig, SIG_DFL);
  for (int sig : CrashSignals) SetAction(sig, SIG_DFL);
  if (Interactive) {
    SetAction(SIGTSTP, SIG_DFL);
    sigaction(SIGWINCH, &PreviousWinch, nullptr);
  }
}

}  // namespace

void TerminalGuardRemember(int ttyFd, const termios& found, std::string_view leaveSequence) {
  TtyFd = ttyFd;
  Found = found;
  HaveFound = true;
  LeaveLength = leaveSequence.size() < sizeof Leave ? leaveSequence.size() : sizeof Leave;
  for (std::size_t i = 0; i < LeaveLength; ++i) Leave[i] = leaveSequence[i];
}

void TerminalGuardForget() {
  FullScreen = 0;
  HaveFound = false;
  TtyFd = -1;
  LeaveLength = 0;
}

void TerminalGuardSetFullScreen(bool on) { FullScreen = on ? 1 : 0; }

void TerminalGuardSetChild(pid_t pid) { Child = pid; }

void TerminalGuardInstall(bool interactive) {
  if (Installed) RestoreHandlers();
  Interactive = interactive;
  Installed = true;
  SetAction(SIGINT, OnInterrupt);
  for (int sig : EndingSignals) SetAction(sig, OnEnding);
  for (int sig : CrashSignals) SetAction(sig, OnEnding);
  if (interactive) {
    SetAction(SIGTSTP, OnStop);
    struct sigaction sa {};
    sa.sa_handler = OnWinch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &PreviousWinch);
  }
}

void TerminalGuardRestore() {
  RestoreTerminalNow();
  if (HaveFound && TtyFd >= 0) tcsetattr(TtyFd, TCSANOW, &Found);
  RestoreHandlers();
}

bool TerminalGuardTakeContinued() {
  if (!Continued) return false;
  Continued = 0;
  return true;
}

bool TerminalGuardTakeResized() {
  if (!Resized) return false;
  Resized = 0;
  return true;
}

int TerminalGuardWakeFd() {
  if (!WakeTried) {
    WakeTried = true;
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  return WakeFd;
}

void TerminalGuardTakeWake() {
  std::uint64_t count = 0;
  if (WakeFd >= 0) {
    ssize_t n = read(WakeFd, &count, sizeof count);
    (void)n;
  }
}

void WriteFinalRows(int fd) {
  const std::uint8_t* mem = VideoActiveMemory();
  if (mem == nullptr) return;
  // Every row the final snapshot holds: EGA's 43-row mode leaves the closing lines on rows
  // 48 and 49, in memory below what the mode shows.
  int rows = VideoActiveBytes() / (VideoColumns * 2);
  if (rows > VideoMaxRows) rows = VideoMaxRows;
  char line[VideoColumns * 4 + 1];
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = mem + r * VideoColumns * 2;
    int end = VideoColumns;
    while (end > 0 && (row[(end - 1) * 2] == 0x20 || row[(end - 1) * 2] == 0x00)) --end;
    if (end == 0) continue;
    std::size_t n = 0;
    for (int c = 0; c < end; ++c) n += EncodeUtf8(Cp437ToUnicode(row[c * 2]), line + n);
    line[n++] = '\n';
    WriteAll(fd, line, n);
  }
}
