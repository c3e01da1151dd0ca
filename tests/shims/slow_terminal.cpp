// Preloaded into a program under test: its terminal is a slow line. A write to a terminal
// takes at most BYTES of what it is given and waits MS milliseconds before it sends them
// (KX_SLOW_TERMINAL="BYTES:MS", 256:20 unless given), and returns the short count, so a screen
// reaches the terminal in pieces, as over a serial line or a slow link, and the caller's own
// loop sends the rest. Writes to anything else go through.
//
// Signal handlers write through here too: only system calls, no heap, no locks.
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

struct Line {
  long bytes = 256;
  long ms = 20;
};

Line Parse() {
  Line line;
  const char* v = std::getenv("KX_SLOW_TERMINAL");
  if (v == nullptr || *v == 0) return line;
  char* end = nullptr;
  long bytes = std::strtol(v, &end, 10);
  if (bytes > 0) line.bytes = bytes;
  if (end != nullptr && *end == ':') {
    long ms = std::strtol(end + 1, nullptr, 10);
    if (ms >= 0) line.ms = ms;
  }
  return line;
}

// Read before main, while no handler can run.
const Line TheLine = Parse();

bool IsTerminal(int fd) {
  termios t;
  int saved = errno;
  bool yes = syscall(SYS_ioctl, fd, TCGETS, &t) == 0;
  errno = saved;
  return yes;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (n > 0 && IsTerminal(fd)) {
    timespec pause{TheLine.ms / 1000, (TheLine.ms % 1000) * 1000000L};
    int saved = errno;
    syscall(SYS_nanosleep, &pause, nullptr);  // a signal may cut it short: the piece goes anyway
    errno = saved;
    if (n > static_cast<size_t>(TheLine.bytes)) n = static_cast<size_t>(TheLine.bytes);
  }
  return static_cast<ssize_t>(syscall(SYS_write, fd, buf, n));
}
