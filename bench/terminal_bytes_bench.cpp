// Bytes kxsetup sends to a real terminal (a pseudo-terminal, TERM=xterm-256color, 80 x 50):
// the first paint of the main screen, one highlight move in the menu, and one cursor move in
// the drive table picker, against a full repaint of the same screen.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Master = -1;
pid_t Child = -1;

// Reads until the terminal has been quiet for the given time; returns the bytes read.
long Drain(int quietMs) {
  long total = 0;
  char buf[65536];
  for (;;) {
    struct pollfd p = {Master, POLLIN, 0};
    int n = poll(&p, 1, quietMs);
    if (n <= 0) return total;
    ssize_t got = read(Master, buf, sizeof buf);
    if (got <= 0) return total;
    total += got;
  }
}

void Send(const char* keys) {
  ssize_t w = write(Master, keys, std::char_traits<char>::length(keys));
  (void)w;
}

void Start(const std::string& dir, const char* arg) {
  struct winsize ws = {50, 80, 0, 0};
  Child = forkpty(&Master, nullptr, nullptr, &ws);
  if (Child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("KXSETUP_DRIVES", ("C=" + dir).c_str(), 1);
    unsetenv("KXSETUP_KEYS");
    if (chdir(dir.c_str()) != 0) _exit(1);
    std::string bin = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
    execl(bin.c_str(), bin.c_str(), arg, static_cast<char*>(nullptr));
    _exit(127);
  }
}

void Stop() {
  kill(Child, SIGTERM);
  Drain(200);
  waitpid(Child, nullptr, 0);
  close(Master);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kxbytes.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  for (int i = 0; i < 300; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/D%04d", i);
    mkdir((dir + name).c_str(), 0755);
  }

  Start(dir, nullptr);
  long first = Drain(400);
  long moves = 0;
  const int n = 20;
  for (int i = 0; i < n; ++i) {
    Send("\x1b[B");
    moves += Drain(150);
  }
  Send("\x0c");  // not a key of the menu: sends nothing
  long idle = Drain(150);
  Stop();
  std::printf(
      "menu: first paint %ld bytes; one highlight move %.1f bytes (target under 200); an unused key %ld "
      "bytes\n",
      first, static_cast<double>(moves) / n, idle);

  Start(dir, "B");
  Drain(400);
  Send(" ");  // the help panel's key; the scan and the picker follow
  long picker = Drain(600);
  long down = 0, scroll = 0, most = 0;
  for (int i = 0; i < n; ++i) {  // rows 1 to 21 of the first page
    Send("\x1b[B");
    down += Drain(150);
  }
  for (int i = 0; i < n; ++i) {  // on row 21 every move scrolls the list by one line
    Send("\x1b[B");
    long b = Drain(150);
    scroll += b;
    if (b > most) most = b;
  }
  Stop();
  std::printf(
      "picker: scan and first page %ld bytes; one cursor move %.1f bytes within the page, "
      "%.1f bytes (at most %ld) when it scrolls (target under 300, at most 130 when it scrolls)\n",
      picker, static_cast<double>(down) / n, static_cast<double>(scroll) / n, most);
  std::string rm = "rm -rf " + dir;
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
