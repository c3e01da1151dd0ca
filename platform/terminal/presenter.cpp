// The terminal presenter. The terminal is taken into full-screen use and given back as curses
// does it (terminal_modes), from its terminfo entry; the cells go out as terminfo strings of
// our own, so that we send exactly the changed cells and can count the bytes. This file opens,
// suspends and closes the terminal and joins the parts: capabilities (terminfo), the pen, the
// screen diff, the view and the input.
#include "platform/terminal/presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/clock.h"
#include "platform/dos/video.h"
#include "platform/terminal/pen.h"
#include "platform/terminal/screen_diff.h"
#include "platform/terminal/terminal_guard.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_view.h"
#include "platform/terminal/terminfo.h"

namespace {

constexpr std::uint64_t SendIntervalMs = 16;

// The terminal as opened: its descriptors, the modes it had and the ones of full-screen use,
// and its size as last found (the bottom row is where the way out leaves the cursor).
struct TerminalLink {
  bool active = false;
  bool suspended = false;
  int outFd = -1;
  int inFd = -1;
  termios found{};
  termios fullScreen{};
  int rows = 0;
  int cols = 0;
  std::uint64_t lastSendMs = 0;
};

// The open terminal: the link and the state of each part, passed to them from here.
struct OpenTerminal {
  TerminalLink link;
  TerminalCaps caps;
  Pen pen;
  ShownScreen shown;
  TerminalView view;
  TerminalInputReader input;
};

OpenTerminal Terminal;

// ---- screen states ----------------------------------------------------------------------

std::string LeaveSequence() {
  const TerminalCaps& caps = Terminal.caps;
  std::string s = caps.sgr0;
  if (!caps.utf8) s += caps.rmacs;
  s += caps.cnorm;
  s += caps.rmkx;
  if (Terminal.input.mouse) s += Terminal.input.mouseOff;
  // Without an alternate screen our last screen would stay behind the shell's prompt, looking
  // alive: clear it, and the final rows printed next stand alone at the top.
  s += caps.rmcup.empty() ? caps.clear : caps.rmcup;
  return s;
}

void UpdateSize() {
  winsize ws{};
  int rows = 0, cols = 0;
  if (ioctl(Terminal.pen.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = Terminal.link.rows;
    cols = Terminal.link.cols;
  }
  Terminal.link.rows = rows;
  Terminal.link.cols = cols;
  if (TerminalViewResize(Terminal.view, rows, cols)) Terminal.shown.repaintPending = true;
  TerminalGuardRemember(Terminal.pen.fd, Terminal.link.found, LeaveSequence());
}

bool TooSmall() { return TerminalViewTooSmall(Terminal.view); }

// Whatever the terminal showed, it is painted anew at the next send.
void RepaintAfterAbsence() {
  PenForget(Terminal.pen);
  ScreenDiffRepaintNext(Terminal.shown);
  Terminal.view.noticeShown = false;
  UpdateSize();
}

// The modes are set once the bytes before them are out, as curses sets them.
void SetModes(const termios& modes) {
  while (tcsetattr(Terminal.link.outFd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

void ReenterAfterStop() {
  if (!Terminal.link.active || Terminal.link.suspended) return;
  SetModes(Terminal.link.fullScreen);
  Pen& pen = Terminal.pen;
  PenPut(pen, Terminal.caps.smcup);
  PenPut(pen, Terminal.caps.smkx);
  if (Terminal.input.mouse) PenPut(pen, Terminal.input.mouseOn);
  PenSend(pen);
  TerminalGuardSetFullScreen(true);
  RepaintAfterAbsence();
}

void TakeSignals() {
  if (TerminalGuardTakeContinued()) ReenterAfterStop();
  // A terminal drops what it has no room for while it is smaller, and it may be back at the
  // size we knew before we look (made smaller and larger again, or its resizes taken as one
  // signal): every resize paints the screen anew, not only one that changed the size.
  if (TerminalGuardTakeResized() && Terminal.link.active && !Terminal.link.suspended) RepaintAfterAbsence();
}

// Once the mouse is off, what it reported before must not reach the shell or a child (the
// release of the click that ended the program, typed in as "^[[<0;30;13m"). The terminal
// answers a status request after everything it sent before it, so the input is dropped up to
// that answer, or for a short while from a terminal that does not answer.
constexpr int DrainLimitMs = 200;

void DrainMouseReports() {
  if (Terminal.link.inFd < 0) return;
  int fd = Terminal.link.inFd;
  PenPut(Terminal.pen, "\x1b[5n");
  PenSend(Terminal.pen);
  std::string got;
  std::uint64_t until = ClockNowMs() + DrainLimitMs;
  for (std::uint64_t now = ClockNowMs(); now < until; now = ClockNowMs()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(until - now)) <= 0) break;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.find("\x1b[0n") != std::string::npos || got.find("\x1b[3n") != std::string::npos) break;
  }
}

// Attributes, character set and cursor as the terminal had them, the mouse off.
void LeaveFullScreen() {
  Pen& pen = Terminal.pen;
  PenReset(pen);
  PenSetAltCharset(pen, false);
  PenPut(pen, Terminal.caps.cnorm);
  if (Terminal.input.mouse) PenPut(pen, Terminal.input.mouseOff);
  PenSend(pen);
  if (Terminal.input.mouse) DrainMouseReports();
}

// Out of full-screen use, as curses leaves it: the cursor on the bottom row, the alternate
// screen left, the modes the terminal had. What full-screen use had set is kept for the return.
void EndFullScreen() {
  while (tcgetattr(Terminal.link.outFd, &Terminal.link.fullScreen) != 0 && errno == EINTR) {
  }
  PenPut(Terminal.pen, FullScreenLeave(Terminal.link.rows));
  PenSend(Terminal.pen);
  SetModes(Terminal.link.found);
}

// ---- input ------------------------------------------------------------------------------

bool ReadKeys() {
  TerminalInputTakeBytes(Terminal.input);
  return TerminalInputDeliver(Terminal.input, Terminal.view);
}

bool FinishQuietSequence() { return TerminalInputFinishQuiet(Terminal.input, Terminal.view); }

// ---- opening ----------------------------------------------------------------------------

void DropScreen() {
  TerminalInputClose(Terminal.input);
  TerminfoUnload();
  if (Terminal.link.outFd >= 0) close(Terminal.link.outFd);
  if (Terminal.link.inFd >= 0) close(Terminal.link.inFd);
  Terminal = OpenTerminal{};
}

// Two descriptors of our own on the terminal, for output and input.
bool OpenDescriptors(int fd, std::string& error) {
  TerminalLink& link = Terminal.link;
  link.outFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  link.inFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (link.outFd < 0 || link.inFd < 0) {
    error = std::string("cannot use the terminal: ") + std::strerror(errno);
    DropScreen();
    return false;
  }
  Terminal.pen.fd = link.outFd;
  Terminal.pen.caps = &Terminal.caps;
  return true;
}

// The terminal's type and capabilities; the modes of full-screen use worked out.
bool LoadTerminalType(const char* name, std::string& error) {
  if (!TerminfoLoad(name, Terminal.link.outFd)) {
    error = std::string("unknown terminal type \"") + name + "\"";
    DropScreen();
    return false;
  }
  TerminalCapsRead(Terminal.caps);
  if (Terminal.caps.cup.empty() || Terminal.caps.clear.empty()) {
    error = std::string("the terminal type \"") + name + "\" cannot place the cursor";
    DropScreen();
    return false;
  }
  Terminal.link.fullScreen = FullScreenModes(Terminal.link.found);
  Terminal.link.rows = TerminfoRows();
  Terminal.link.cols = TerminfoColumns();
  return true;
}

bool OpenOn(int fd, const char* term, std::string& error) {
  if (Terminal.link.active) return true;
  // Only the character type is taken from the user's locale (UTF-8 or not): the other
  // categories are never used, and each would cost the loading of its file at every start.
  // Numbers in files and messages keep their points.
  std::setlocale(LC_CTYPE, "");
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    error = "not a terminal";
    return false;
  }
  const char* name = term ? term : std::getenv("TERM");
  if (name == nullptr || *name == '\0') {
    error = "TERM is not set";
    return false;
  }
  if (!OpenDescriptors(fd, error)) return false;
  Terminal.link.found = found;
  if (!LoadTerminalType(name, error)) return false;
  TerminalInputOpen(Terminal.input, Terminal.link.inFd, Terminal.caps.utf8);
  SetModes(Terminal.link.fullScreen);
  PenPut(Terminal.pen, FullScreenEnter(true, Terminal.link.rows));
  PenPut(Terminal.pen, Terminal.caps.smkx);
  PenSend(Terminal.pen);
  GlyphTableBuild(Terminal.caps.glyphs, Terminal.caps.utf8, !Terminal.caps.smacs.empty());
  Terminal.link.active = true;
  UpdateSize();
  TerminalGuardSetFullScreen(true);
  Terminal.pen.buffer.reserve(64 * 1024);
  return true;
}

// The wait for keys lets in the resize, stop and Ctrl-C signals even where the program was
// started with them blocked, as the mask it had when it first waited (a signal mask stays put
// for the whole run: only short holds around the making of temporaries change it).
struct KeyWaitSignals {
  bool known = false;
  sigset_t mask;  // to wait under
  int wakeFd = -1;
};

KeyWaitSignals WaitSignals;

const KeyWaitSignals& WaitSignalsKnown() {
  KeyWaitSignals& w = WaitSignals;
  if (!w.known) {
    pthread_sigmask(SIG_BLOCK, nullptr, &w.mask);
    for (int sig : {SIGWINCH, SIGTSTP, SIGINT}) sigdelset(&w.mask, sig);
    w.wakeFd = TerminalGuardWakeFd();
    w.known = true;
  }
  return w;
}

// Waits for the terminal's bytes or a signal (resize, stop, Ctrl-C) for up to timeoutMs; true
// if a key arrived. A signal taken after the last look ends the wait at once: its handler
// made the guard's wake descriptor readable (or, where there is none, it was held until now).
bool WaitForInput(int timeoutMs, bool hidden, const KeyWaitSignals& signals) {
  // A repaint asked for by a signal taken just now (a resume, a resize) goes out before the
  // wait, not after the next key.
  if ((Terminal.shown.repaintPending || (hidden && !Terminal.view.noticeShown)) && !Terminal.link.suspended)
    PresenterSend();
  pollfd p[2] = {};
  p[0].fd = hidden ? -1 : Terminal.pen.fd;  // poll ignores a negative descriptor: only signals end the wait
  p[0].events = POLLIN;
  p[1].fd = signals.wakeFd;
  p[1].events = POLLIN;
  // A sequence in progress ends the wait when it counts as ended.
  int wait = timeoutMs;
  int quiet = TerminalInputQuietInMs(Terminal.input);
  if (quiet >= 0 && !hidden && (wait < 0 || quiet < wait)) wait = quiet;
  timespec limit{wait / 1000, (wait % 1000) * 1000000L};
  int r = ppoll(p, 2, wait < 0 ? nullptr : &limit, &signals.mask);
  // Waiting is not writing: the pacing of output counts from the end of the wait, so that a
  // short change after a key goes out in one piece. A look that does not wait leaves it.
  if (wait != 0) Terminal.link.lastSendMs = ClockRealMs();
  // Emptied before the look, so that a signal coming after the look wakes the next wait.
  if (r > 0 && (p[1].revents & POLLIN)) TerminalGuardTakeWake();
  TakeSignals();  // a signal ends the wait early
  if (hidden && !Terminal.link.suspended) UpdateSize();
  bool got = false;
  bool bytes = r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (bytes && !Terminal.link.suspended && !TooSmall()) got = ReadKeys();
  if (!got && !Terminal.link.suspended && !TooSmall()) got = FinishQuietSequence();
  return got;
}

}  // namespace

bool PresenterOpen(std::string& error) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open /dev/tty: ") + std::strerror(errno);
    return false;
  }
  bool ok = OpenOn(fd, nullptr, error);
  close(fd);
  return ok;
}

bool PresenterOpenOn(int fd, const char* term, std::string& error) { return OpenOn(fd, term, error); }

bool PresenterActive() { return Terminal.link.active; }

void PresenterSend() {
  if (!Terminal.link.active) return;
  TakeSignals();
  if (Terminal.link.suspended) return;
  Terminal.link.lastSendMs = ClockRealMs();
  TerminalView& view = Terminal.view;
  if (TooSmall()) {
    if (!view.noticeShown) {
      TerminalViewShowNotice(view, Terminal.pen);
      ScreenDiffRepaintNext(Terminal.shown);
    }
    return;
  }
  if (ScreenDiffRepaintIfDue(Terminal.shown, Terminal.pen)) view.noticeShown = false;
  TerminalViewPlace(view);
  const std::uint8_t* mem = VideoActiveMemory() + view.top * VideoColumns * 2;
  int rows = VideoRows() - view.top < view.rows ? VideoRows() - view.top : view.rows;
  std::uint64_t written = VideoTakeWrittenRows() >> view.top;
  ScreenDiffSend(Terminal.shown, Terminal.pen, mem, rows, view.rows, view.cols, written);
  ScreenDiffCursor(Terminal.shown, Terminal.pen, rows, view.top);
  if (PenGathered(Terminal.pen)) PenSend(Terminal.pen);
}

void PresenterSendIfDue() {
  if (!Terminal.link.active) return;
  if (ClockRealMs() - Terminal.link.lastSendMs >= SendIntervalMs) PresenterSend();
}

bool PresenterPollInput(int timeoutMs) {
  if (!Terminal.link.active) return false;
  const KeyWaitSignals& signals = WaitSignalsKnown();
  // Without a wake descriptor a resize, stop or Ctrl-C coming after the checks below but
  // before the wait would be lost until the next key: they are held from the checks on, and
  // the wait takes them atomically.
  sigset_t held, previous;
  bool hold = signals.wakeFd < 0;
  if (hold) {
    sigemptyset(&held);
    for (int sig : {SIGWINCH, SIGTSTP, SIGINT}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
  }
  TakeSignals();
  // Keys typed while the notice of a small terminal stands are for the screen it hides: they
  // stay in the terminal's queue until the screen is shown again.
  // curses tells of a resize only to a reader of keys: a hidden screen asks the size itself.
  if (TooSmall() && !Terminal.link.suspended) UpdateSize();
  bool hidden = TooSmall();
  // The terminal's bytes are read once the wait says they are there (a look without waiting
  // when timeoutMs is 0): one read a wake-up, no look before it.
  bool got = !Terminal.link.suspended && !hidden && FinishQuietSequence();
  if (!got && !BiosKeyboardBreakPending()) got = WaitForInput(timeoutMs, hidden, signals);
  if (hold) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (Terminal.shown.repaintPending && !Terminal.link.suspended) PresenterSend();
  return got;
}

void PresenterUseMouse(bool on) {
  TerminalInputReader& input = Terminal.input;
  if (!Terminal.link.active || input.mouse == on) return;
  bool found = TerminalInputFindMouse(input);
  if (on && !found) return;  // this terminal reports no mouse
  input.mouse = on;
  PenPut(Terminal.pen, on ? input.mouseOn : input.mouseOff);
  PenSend(Terminal.pen);
  UpdateSize();  // the way out now turns the mouse off too
}

void PresenterSuspend() {
  if (!Terminal.link.active || Terminal.link.suspended) return;
  LeaveFullScreen();
  EndFullScreen();
  TerminalGuardSetFullScreen(false);
  Terminal.link.suspended = true;
}

void PresenterResume() {
  if (!Terminal.link.active || !Terminal.link.suspended) return;
  SetModes(Terminal.link.fullScreen);
  PenPut(Terminal.pen, FullScreenEnter(false, Terminal.link.rows));
  if (Terminal.input.mouse) PenPut(Terminal.pen, Terminal.input.mouseOn);
  PenSend(Terminal.pen);
  TerminalGuardSetFullScreen(true);
  Terminal.link.suspended = false;
  RepaintAfterAbsence();
  PresenterSend();
}

void PresenterClose() {
  if (!Terminal.link.active) return;
  if (!Terminal.link.suspended) {
    LeaveFullScreen();
    EndFullScreen();
    if (Terminal.caps.rmcup.empty()) {
      PenPut(Terminal.pen, Terminal.caps.clear);
      PenSend(Terminal.pen);
    }
  }
  TerminalGuardForget();
  DropScreen();
}

std::uint64_t PresenterBytesSent() { return PenBytesSent(); }
