#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <langinfo.h>
#include <array>
#include <cctype>
#include <cstdint>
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

// Other forms are asked for again and again too (the colours at every key): the last ones
// tiparm filled in are kept, each under its capability and parameters. The
// capabilities themselves are kept once each, by their text. One that keeps static variables
// from one use to the next is filled in anew each time, as is one too long to keep.
struct KeptCap {
  std::uint8_t length = 0;
  char text[72];
};

struct FilledCap {
  std::uint8_t cap = 0;  // 1 + its index among the kept ones; 0: an empty slot
  std::uint8_t params = 0;
  std::uint8_t length = 0;
  std::int16_t a = 0, b = 0;
  char text[25];
};

constexpr std::size_t KeptCaps = 24, FilledSlots = 256;
std::array<KeptCap, KeptCaps> Kept;
std::size_t KeptCount = 0;
std::array<FilledCap, FilledSlots> Filled;

bool Keepable(const std::string& cap) {
  return cap.size() <= sizeof KeptCap{}.text && TerminfoParamKeepable(cap);
}

// 1 + the capability's index among the kept ones (kept now if there is room); 0 if it is not.
std::uint8_t KeptIndex(const std::string& cap) {
  for (std::size_t i = 0; i < KeptCount; ++i) {
    if (Kept[i].length == cap.size() && std::memcmp(Kept[i].text, cap.data(), cap.size()) == 0)
      return static_cast<std::uint8_t>(i + 1);
  }
  if (KeptCount == KeptCaps || !Keepable(cap)) return 0;
  Kept[KeptCount].length = static_cast<std::uint8_t>(cap.size());
  std::memcpy(Kept[KeptCount].text, cap.data(), cap.size());
  return static_cast<std::uint8_t>(++KeptCount);
}

std::string Fill(const std::string& cap, int params, int a, int b) {
  std::uint8_t kept = KeptIndex(cap);
  bool small = a >= 0 && a < 0x8000 && b >= 0 && b < 0x8000;
  if (kept == 0 || !small)
    return WithoutPadding(params == 1 ? tiparm(cap.c_str(), a) : tiparm(cap.c_str(), a, b));
  // Two slots a key, the one filled last first.
  std::uint32_t h = kept * 0x9E3779B1u ^ static_cast<std::uint32_t>(a) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(b) * 0xC2B2AE3Du ^ static_cast<std::uint32_t>(params);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  std::size_t slot = (h % FilledSlots) & ~std::size_t{1};
  for (std::size_t i = slot; i < slot + 2; ++i) {
    const FilledCap& k = Filled[i];
    if (k.cap == kept && k.params == params && k.a == a && k.b == b) return std::string(k.text, k.length);
  }
  Filled[slot + 1] = Filled[slot];
  FilledCap& f = Filled[slot];
  std::string text = WithoutPadding(params == 1 ? tiparm(cap.c_str(), a) : tiparm(cap.c_str(), a, b));
  if (text.size() <= sizeof f.text) {
    f.cap = kept;
    f.params = static_cast<std::uint8_t>(params);
    f.a = static_cast<std::int16_t>(a);
    f.b = static_cast<std::int16_t>(b);
    f.length = static_cast<std::uint8_t>(text.size());
    std::memcpy(f.text, text.data(), text.size());
  }
  return text;
}

}  // namespace

std::string TerminfoString(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(s);
}

bool TerminfoParamKeepable(const std::string& cap) {
  for (std::size_t i = 0; i + 2 < cap.size(); ++i) {
    if (cap[i] == '%' && (cap[i + 1] == 'P' || cap[i + 1] == 'g') && cap[i + 2] >= 'A' && cap[i + 2] <= 'Z')
      return false;
  }
  return true;
}

// Text, %%, %i and parameters printed in decimal, taken apart. A "$" and a "<" anywhere could
// make a padding mark of the filled-in text, which must be dropped: such a capability is left
// to tiparm.
PlainCap TerminfoPlain(const std::string& cap) {
  PlainCap p;
  if (cap.empty() || (cap.find('$') != std::string::npos && cap.find('<') != std::string::npos)) return p;
  std::size_t used = 0;
  std::uint8_t plus = 0;
  auto add = [&](PlainCap::Piece piece) {
    if (p.count == sizeof p.pieces / sizeof p.pieces[0]) return false;
    p.pieces[p.count++] = piece;
    return true;
  };
  auto text = [&](char c) {
    if (used == sizeof p.text) return false;
    PlainCap::Piece* last = p.count > 0 ? &p.pieces[p.count - 1] : nullptr;
    if (last == nullptr || last->param >= 0) {
      if (!add(PlainCap::Piece{static_cast<std::uint8_t>(used), 0, -1, 0})) return false;
      last = &p.pieces[p.count - 1];
    }
    p.text[used++] = c;
    ++last->length;
    return true;
  };
  for (std::size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] != '%') {
      if (!text(cap[i])) return PlainCap{};
      continue;
    }
    if (i + 1 >= cap.size()) return PlainCap{};
    char op = cap[++i];
    if (op == '%') {
      if (!text('%')) return PlainCap{};
    } else if (op == 'i') {
      ++plus;
    } else if (op == 'p' && i + 3 < cap.size() && (cap[i + 1] == '1' || cap[i + 1] == '2') &&
               cap[i + 2] == '%' && cap[i + 3] == 'd') {
      PlainCap::Piece param{0, 0, static_cast<std::int8_t>(cap[i + 1] - '1'), plus};
      if (p.paramCount == sizeof p.params / sizeof p.params[0] || !add(param)) return PlainCap{};
      p.params[p.paramCount++] = param;
      i += 3;
    } else {
      return PlainCap{};
    }
  }
  p.usable = true;
  p.textLength = static_cast<std::uint8_t>(used);
  return p;
}

namespace {

int Digits(int v) {
  if (v >= 0 && v < 10) return 1;
  if (v >= 10 && v < 100) return 2;
  int n = v < 0 ? 2 : 1;
  for (unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v); u >= 10; u /= 10) ++n;
  return n;
}

}  // namespace

std::size_t PlainLength(const PlainCap& cap, int a, int b) {
  std::size_t n = cap.textLength;
  for (std::uint8_t i = 0; i < cap.paramCount; ++i) {
    const PlainCap::Piece& p = cap.params[i];
    n += static_cast<std::size_t>(Digits((p.param == 0 ? a : b) + p.plus));
  }
  return n;
}

std::size_t PlainFill(const PlainCap& cap, int a, int b, char* to) {
  char* at = to;
  for (std::uint8_t i = 0; i < cap.count; ++i) {
    const PlainCap::Piece& p = cap.pieces[i];
    if (p.param < 0) {
      std::memcpy(at, cap.text + p.at, p.length);
      at += p.length;
      continue;
    }
    int v = (p.param == 0 ? a : b) + p.plus;
    if (v < 0) *at++ = '-';
    int n = Digits(v) - (v < 0 ? 1 : 0);
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    for (int d = n - 1; d >= 0; --d, u /= 10) at[d] = static_cast<char>('0' + u % 10);
    at += n;
  }
  return static_cast<std::size_t>(at - to);
}

// The plain forms most terminals give their moves and counts are filled in here as tiparm
// fills them in; any other form is left to tiparm. Its interpreter costs a few thousand
// instructions a call, and the first screen alone makes dozens of moves.
namespace {

std::string Param(const std::string& cap, int count, int a, int b) {
  if (cap.empty()) return {};
  PlainCap plain = TerminfoPlain(cap);
  if (!plain.usable) return Fill(cap, count, a, b);
  char text[PlainMaxLength];
  return std::string(text, PlainFill(plain, a, b, text));
}

}  // namespace

std::string TerminfoParam(const std::string& cap, int a) { return Param(cap, 1, a, 0); }

std::string TerminfoParam(const std::string& cap, int a, int b) { return Param(cap, 2, a, b); }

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
  c.cupPlain = TerminfoPlain(c.cup);
  c.hpaPlain = TerminfoPlain(c.hpa);
  c.cufPlain = TerminfoPlain(c.cuf);
  c.echPlain = TerminfoPlain(c.ech);
  c.csrPlain = TerminfoPlain(c.csr);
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
