// The floors of the start-up on a pty: a C++ program that does nothing but take the terminal
// into full-screen use and wait for a key, the way kxsetup did with curses (startup_floor_curses:
// newterm, raw, noecho, nonl, refresh) or the way it does now from the terminfo entry alone
// (startup_floor_terminfo: setupterm, the modes, the alternate screen and a clear). Started by
// bench_startup_pty beside kxsetup and /bin/true; it ends when the benchmark kills it.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <string>

#include <curses.h>
#include <term.h>

int main() {
  std::setlocale(LC_CTYPE, "");
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const char* term = std::getenv("TERM");
  if (fd < 0 || term == nullptr) return 1;
  std::string name = term;  // something of the C++ library, as any C++ program uses
  int out = fcntl(fd, F_DUPFD_CLOEXEC, 3);
#ifdef KX_FLOOR_CURSES
  SCREEN* screen = newterm(name.c_str(), fdopen(out, "w"), fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 3), "r"));
  if (screen == nullptr) return 1;
  set_term(screen);
  raw();
  noecho();
  nonl();
  refresh();
#else
  int found = 0;
  if (setupterm(name.c_str(), out, &found) != OK) return 1;
  termios t{};
  tcgetattr(out, &t);
  cfmakeraw(&t);
  tcsetattr(out, TCSADRAIN, &t);
  std::string enter = std::string(tigetstr("smcup")) + tigetstr("clear");
  if (write(out, enter.data(), enter.size()) < 0) return 1;
#endif
  pollfd p{out, POLLIN, 0};
  poll(&p, 1, -1);
  return 0;
}
