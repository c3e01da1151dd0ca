#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <langinfo.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The plain forms most terminals give their moves and counts ("\E[%i%p1%d;%p2%dH"): text,
// %%, %i and parameters printed in decimal, filled in here as tiparm fills them in; false for
// any other form, left to tiparm. Its interpreter costs a few thousand instructions a call, and
// the first screen alone makes dozens of moves.
bool FillPlain(const std::string& cap, int a, int b, std::string& out) {
  int p[2] = {a, b};
  out.clear();
  for (std::size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] != '%') {
      out += cap[i];
      continue;
    }
    if (i + 1 >= cap.size()) return false;
    char op = cap[++i];
    if (op == '%') {
      out += '%';
    } else if (op == 'i') {
      ++p[0];
      ++p[1];
    } else if (op == 'p' && i + 3 < cap.size() && (cap[i + 1] == '1' || cap[i + 1] == '2') &&
               cap[i + 2] == '%' && cap[i + 3] == 'd') {
      out += std::to_string(p[cap[i + 1] - '1']);
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string TerminfoString(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(s);
}

std::string TerminfoParam(const std::string& cap, int a) {
  if (cap.empty()) return {};
  std::string out;
  if (FillPlain(cap, a, 0, out)) return WithoutPadding(out.c_str());
  return WithoutPadding(tiparm(cap.c_str(), a));
}

std::string TerminfoParam(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  std::string out;
  if (FillPlain(cap, a, b, out)) return WithoutPadding(out.c_str());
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
