#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <langinfo.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Drops terminfo's padding marks ("$<5>"): they are delays for tputs, not bytes to send,
// and no terminal we run on needs them.
std::string WithoutPadding(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  for (const char* p = s; *p;) {
    if (p[0] == '$' && p[1] == '<') {
      const char* q = p + 2;
      while (*q && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == '*' || *q == '/')) ++q;
      if (*q == '>') {
        p = q + 1;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

}  // namespace

std::string TerminfoString(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(s);
}

std::string TerminfoParam(const std::string& cap, int a) {
  if (cap.empty()) return {};
  return WithoutPadding(tiparm(cap.c_str(), a));
}

std::string TerminfoParam(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  return WithoutPadding(tiparm(cap.c_str(), a, b));
}

void TerminalCapsRead(TerminalCaps& c) {
  c.cup = TerminfoString("cup");
  c.hpa = TerminfoString("hpa");
  c.cuf = TerminfoString("cuf");
  c.cr = TerminfoString("cr");
  c.clear = TerminfoString("clear");
  c.sgr0 = TerminfoString("sgr0");
  c.bold = TerminfoString("bold");
  c.blink = TerminfoString("blink");
  c.rev = TerminfoString("rev");
  c.smul = TerminfoString("smul");
  c.setaf = TerminfoString("setaf");
  c.setab = TerminfoString("setab");
  c.civis = TerminfoString("civis");
  c.cnorm = TerminfoString("cnorm");
  c.smacs = TerminfoString("smacs");
  c.rmacs = TerminfoString("rmacs");
  c.smcup = TerminfoString("smcup");
  c.rmcup = TerminfoString("rmcup");
  c.smkx = TerminfoString("smkx");
  c.rmkx = TerminfoString("rmkx");
  c.csr = TerminfoString("csr");
  c.ind = TerminfoString("ind");
  c.ri = TerminfoString("ri");
  c.el = TerminfoString("el");
  c.ech = TerminfoString("ech");
  c.am = tigetflag("am") > 0;
  c.bce = tigetflag("bce") > 0;
  c.xenl = tigetflag("xenl") > 0;
  c.colors = tigetnum("colors");
  const char* codeset = nl_langinfo(CODESET);
  c.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  bool canColour = !c.setaf.empty() && !c.setab.empty();
  // NO_COLOR set and not empty: the screen as a terminal without colour shows it.
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') canColour = false;
  c.colours = !canColour || c.colors < 8 ? ColourDepth::None
              : c.colors >= 16           ? ColourDepth::Sixteen
                                         : ColourDepth::Eight;
}
