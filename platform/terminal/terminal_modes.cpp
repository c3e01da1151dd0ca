#include "platform/terminal/terminal_modes.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <curses.h>
#include <term.h>

namespace {

std::string* Into = nullptr;

// Whether the padding marks that only slow terminals need are honoured: not with flow control,
// nor below the entry's padding speed, nor with NCURSES_NO_PADDING set.
bool Delays() {
  int padSpeed = tigetnum("pb");
  return tigetflag("xon") <= 0 && padSpeed != 0 && baudrate() >= padSpeed &&
         std::getenv("NCURSES_NO_PADDING") == nullptr;
}

int Collect(int c) {
  Into->push_back(static_cast<char>(c));
  return c;
}

// A capability as curses sends it on its screen: through tputs, with a delay ("$<5>") only
// where the terminal has no flow control and is slower than its padding speed, and always where
// it is marked mandatory ("$<5/>"). tputs alone would pad even a terminal with flow control.
void Put(std::string& out, const char* cap) {
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  std::string kept;
  for (const char* p = cap; *p;) {
    const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
    if (end == nullptr) {
      kept += *p++;
      continue;
    }
    std::string_view mark(p, static_cast<std::size_t>(end - p + 1));
    if (mark.find('/') != std::string_view::npos || Delays()) kept += mark;
    p = end + 1;
  }
  Into = &out;
  tputs(kept.c_str(), 1, Collect);
  Into = nullptr;
}

char* Cap(const char* name) {
  char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

}  // namespace

bool TerminfoLoad(const char* name, int fd) {
  int found = 0;
  if (setupterm(name, fd, &found) != OK) {
    TerminfoUnload();
    return false;
  }
  return true;
}

void TerminfoUnload() {
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
}

int TerminfoRows() { return LINES; }

int TerminfoColumns() { return COLS; }

termios FullScreenModes(const termios& found) {
  termios t = found;
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | BRKINT | PARMRK);
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

std::string FullScreenEnter(bool first, int rows) {
  std::string out;
  if (first) Put(out, Cap("enacs"));
  Put(out, Cap("smcup"));
  if (char* csr = Cap("csr")) Put(out, tiparm(csr, 0, rows - 1));
  // Attributes, insert mode and margins in a known state.
  if (char* sgr0 = Cap("sgr0")) {
    Put(out, sgr0);
  } else {
    Put(out, Cap("rmacs"));
    Put(out, Cap("rmso"));
    Put(out, Cap("rmul"));
  }
  Put(out, Cap("rmir"));
  char* smam = Cap("smam");
  char* rmam = Cap("rmam");
  if (smam != nullptr && rmam != nullptr) Put(out, tigetflag("am") > 0 ? smam : rmam);
  if (first) {
    Put(out, Cap("rmkx"));
    Put(out, Cap("smm"));
  }
  Put(out, Cap("clear"));
  return out;
}

std::string FullScreenLeave(int rows) {
  std::string out;
  if (char* cup = Cap("cup")) Put(out, tiparm(cup, rows - 1, 0));
  Put(out, Cap("rmcup"));
  out += '\r';  // resets the terminal's count of tab stops
  Put(out, Cap("rmkx"));
  return out;
}
