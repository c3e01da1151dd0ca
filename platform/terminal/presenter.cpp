// The terminal presenter. curses sets the terminal up, reads and decodes the keys and owns the
// alternate screen; the cells themselves go out as terminfo strings of our own, so that we
// send exactly the changed cells (and can count the bytes: ncurses writes with write(2) on
// its descriptor, past any stdio layer).
#include "platform/terminal/presenter.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/clock.h"
#include "platform/dos/cp437.h"
#include "platform/dos/mouse.h"
#include "platform/dos/video.h"
#include "platform/terminal/key_decode.h"
#include "platform/terminal/terminal_guard.h"

namespace {

constexpr int MinColumns = 80;
// A terminal of fewer rows than the 25 of the program's panels shows a view of them, down to
// this many; a smaller one shows a notice.
constexpr int MinRows = 20;
constexpr int PanelRows = 25;
constexpr std::uint64_t FlushIntervalMs = 16;
constexpr int Cells = VideoColumns * VideoMaxRows;

enum class Colours { None, Eight, Sixteen };

struct Caps {
  std::string cup, hpa, cuf, cr, clear, sgr0, bold, blink, rev, smul, setaf, setab;
  std::string civis, cnorm, smacs, rmacs, smcup, rmcup, smkx, rmkx;
  std::string csr, ind, ri, el, ech;
  bool am = false, xenl = false, bce = false;
  int colors = 0;
};

struct Glyph {
  char bytes[4] = {' '};
  std::uint8_t length = 1;
  bool acs = false;
};

// How an attribute looks on this terminal (colours as terminal colour numbers, -1 default).
struct Style {
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false, hidden = false;
  bool operator==(const Style&) const = default;
};

struct Presenter {
  bool active = false;
  bool suspended = false;
  int fd = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  WINDOW* input = nullptr;
  Caps caps;
  bool utf8 = true;
  Colours colours = Colours::None;
  std::array<Glyph, 256> glyphs{};
  int rows = 0, cols = 0;  // the terminal's size
  termios found{};         // the terminal's settings before we took it

  // What the terminal shows now.
  std::array<std::uint8_t, Cells> shownChar{};
  std::array<std::uint8_t, Cells> shownAttr{};
  std::array<bool, Cells> shownValid{};
  std::array<bool, Cells> shownErased{};  // shown by an erase, not written
  bool fullPending = true;
  bool noticeShown = false;
  int shownMode = -1, shownRows = -1;
  int viewTop = 0;  // the screen row (0-based) on the terminal's top row
  bool cursorKnown = false, cursorVisible = false;

  // The terminal's pen: position, attributes, alternate character set.
  bool posKnown = false;
  int penRow = 0, penCol = 0;
  bool penKnown = false;
  Style pen;
  int acs = -1;  // -1 unknown

  std::uint64_t lastFlushMs = 0;
  std::string outBuf;

  // Input: the decoder of the terminal's bytes, when its last byte came, the mouse.
  KeyDecoder decoder;
  std::uint64_t lastInputMs = 0;
  std::vector<TerminalInput> inputs;
  bool mouse = false;
  std::string mouseOn, mouseOff;
};

Presenter P;
std::uint64_t BytesSent = 0;

// ---- terminfo ---------------------------------------------------------------------------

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

std::string Cap(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(s);
}

std::string Param(const std::string& cap, int a) {
  if (cap.empty()) return {};
  return WithoutPadding(tiparm(cap.c_str(), a));
}

std::string Param(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  return WithoutPadding(tiparm(cap.c_str(), a, b));
}

void ReadCaps(Caps& c) {
  c.cup = Cap("cup");
  c.hpa = Cap("hpa");
  c.cuf = Cap("cuf");
  c.cr = Cap("cr");
  c.clear = Cap("clear");
  c.sgr0 = Cap("sgr0");
  c.bold = Cap("bold");
  c.blink = Cap("blink");
  c.rev = Cap("rev");
  c.smul = Cap("smul");
  c.setaf = Cap("setaf");
  c.setab = Cap("setab");
  c.civis = Cap("civis");
  c.cnorm = Cap("cnorm");
  c.smacs = Cap("smacs");
  c.rmacs = Cap("rmacs");
  c.smcup = Cap("smcup");
  c.rmcup = Cap("rmcup");
  c.smkx = Cap("smkx");
  c.rmkx = Cap("rmkx");
  c.csr = Cap("csr");
  c.ind = Cap("ind");
  c.ri = Cap("ri");
  c.el = Cap("el");
  c.ech = Cap("ech");
  c.am = tigetflag("am") > 0;
  c.bce = tigetflag("bce") > 0;
  c.xenl = tigetflag("xenl") > 0;
  c.colors = tigetnum("colors");
}

// ---- glyphs -----------------------------------------------------------------------------

// The VT100 line-drawing letter nearest to a code page 437 character, 0 for none.
char AcsLetter(std::uint8_t code) {
  switch (code) {
    case 0xB3:
    case 0xBA: return 'x';
    case 0xC4:
    case 0xCD: return 'q';
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return 'l';
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8: return 'k';
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return 'm';
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE: return 'j';
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return 't';
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return 'u';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return 'w';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return 'v';
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return 'n';
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';
    case 0xDB: return '0';
    case 0x04: return '`';
    case 0x07:
    case 0xF9:
    case 0xFA: return '~';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0xF2: return 'z';
    case 0xF3: return 'y';
    case 0xE3: return '{';
    case 0x9C: return '}';
    case 0x10:
    case 0x1A: return '+';
    case 0x11:
    case 0x1B: return ',';
    case 0x18:
    case 0x1E: return '-';
    case 0x19:
    case 0x1F: return '.';
    default: return 0;
  }
}

// ASCII stand-ins for the control-range pictures and the upper half.
constexpr char AsciiLow[] = " oo****o#o#o+dd*><|!PS_|^v><L-^v";
constexpr char AsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|++++++|+++++"
    "++++-+++++++++=+"
    "+++++++++++#_||~"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof AsciiLow == 33 && sizeof AsciiHigh == 129);

char AsciiApproximation(std::uint8_t code) {
  if (code < 0x20) return AsciiLow[code];
  if (code == 0x7F) return '^';
  if (code >= 0x80) return AsciiHigh[code - 0x80];
  return static_cast<char>(code);
}

void BuildGlyphs() {
  for (int code = 0; code < 256; ++code) {
    Glyph& g = P.glyphs[static_cast<std::size_t>(code)];
    g = Glyph{};
    auto c = static_cast<std::uint8_t>(code);
    char32_t u = Cp437ToUnicode(c);
    if (P.utf8 || u < 0x80) {
      g.length = static_cast<std::uint8_t>(EncodeUtf8(u, g.bytes));
      continue;
    }
    // A single-byte locale may hold the character itself (Latin-1 has the accents).
    char mb[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t n = std::wcrtomb(mb, static_cast<wchar_t>(u), &state);
    if (n == 1) {
      g.bytes[0] = mb[0];
      continue;
    }
    if (char letter = AcsLetter(c)) {
      chtype a = NCURSES_ACS(letter);
      if ((a & A_ALTCHARSET) && !P.caps.smacs.empty()) {
        g.bytes[0] = static_cast<char>(a & A_CHARTEXT);
        g.acs = true;
        continue;
      }
      if ((a & A_CHARTEXT) >= 0x20 && (a & A_CHARTEXT) < 0x7F) {
        g.bytes[0] = static_cast<char>(a & A_CHARTEXT);
        continue;
      }
    }
    g.bytes[0] = AsciiApproximation(c);
  }
}

// ---- attributes -------------------------------------------------------------------------

// BIOS colour order is blue-green-red from bit 0; ANSI's is red-green-blue.
constexpr int AnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Luma(int bios) {
  int r = (bios & 4) ? 2 : 0, g = (bios & 2) ? 2 : 0, b = (bios & 1) ? 2 : 0;
  int i = (bios & 8) ? 1 : 0;
  return 30 * (r + i) + 59 * (g + i) + 11 * (b + i);
}

Style StyleOf(std::uint8_t attr) {
  Style s;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  s.blink = (attr & 0x80) != 0;
  if (BiosVideoMode() == 7) {
    // The monochrome adapter: underline, reverse, bright, and the invisible attributes.
    int low = attr & 0x77;
    s.bold = (attr & 0x08) != 0;
    if (low == 0x00)
      s.hidden = true;
    else if (low == 0x70)
      s.reverse = true;
    else if (low == 0x01)
      s.underline = true;
    return s;
  }
  s.hidden = fg == bg;
  switch (P.colours) {
    case Colours::Sixteen:
      s.fg = AnsiOf[fg & 7] + (fg & 8);
      s.bg = AnsiOf[bg];
      break;
    case Colours::Eight:
      s.fg = AnsiOf[fg & 7];
      s.bold = (fg & 8) != 0;
      s.bg = AnsiOf[bg];
      break;
    case Colours::None:
      // Without colour a light background is shown reversed, so bars stay visible.
      s.reverse = Luma(bg) > Luma(fg);
      s.bold = (fg & 8) != 0 && !s.reverse;
      break;
  }
  return s;
}

// ---- output -----------------------------------------------------------------------------

void Put(const std::string& s) { P.outBuf += s; }

void WriteOut() {
  const char* p = P.outBuf.data();
  std::size_t n = P.outBuf.size();
  while (n > 0) {
    ssize_t w = write(P.fd, p, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;  // the terminal is gone; SIGHUP will follow
    }
    BytesSent += static_cast<std::uint64_t>(w);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  P.outBuf.clear();
}

void ForgetPen() {
  P.posKnown = false;
  P.penKnown = false;
  P.acs = -1;
}

void ResetPen() {
  Put(P.caps.sgr0);
  P.pen = Style{};
  P.penKnown = true;
  P.acs = -1;
}

// ESC [ parameters m: such pieces of one change of style can go out as one sequence.
bool PlainSgr(const std::string& seq) {
  if (seq.size() < 4 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm') return false;
  for (std::size_t i = 2; i + 1 < seq.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(seq[i])) && seq[i] != ';') return false;
  }
  return true;
}

void FlushSgr(std::string& params) {
  if (params.empty()) return;
  P.outBuf += "\x1b[";
  P.outBuf += params;
  P.outBuf += 'm';
  params.clear();
}

void ApplyStyle(const Style& s) {
  if (P.penKnown && s == P.pen) return;
  const Style& o = P.pen;
  bool reset = !P.penKnown || (o.bold && !s.bold) || (o.blink && !s.blink) || (o.reverse && !s.reverse) ||
               (o.underline && !s.underline) || (s.fg < 0 && o.fg >= 0) || (s.bg < 0 && o.bg >= 0);
  if (reset) ResetPen();
  Style cur = P.pen;
  std::string params;  // of the plain SGR pieces gathered so far, sent as one
  auto piece = [&](const std::string& seq) {
    if (PlainSgr(seq)) {
      if (!params.empty()) params += ';';
      params.append(seq, 2, seq.size() - 3);
      return;
    }
    FlushSgr(params);
    Put(seq);
  };
  if (s.bold && !cur.bold) piece(P.caps.bold);
  if (s.blink && !cur.blink) piece(P.caps.blink);
  if (s.reverse && !cur.reverse) piece(P.caps.rev);
  if (s.underline && !cur.underline) piece(P.caps.smul);
  if (s.fg >= 0 && s.fg != cur.fg) piece(Param(P.caps.setaf, s.fg));
  if (s.bg >= 0 && s.bg != cur.bg) piece(Param(P.caps.setab, s.bg));
  FlushSgr(params);
  P.pen = s;
  P.penKnown = true;
}

void ApplyAcs(bool on) {
  if (P.utf8 || P.caps.smacs.empty()) return;
  int want = on ? 1 : 0;
  if (P.acs == want) return;
  Put(on ? P.caps.smacs : P.caps.rmacs);
  P.acs = want;
}

// The shortest way from the pen to (row, col).
std::string MoveString(int row, int col) {
  std::string best = Param(P.caps.cup, row, col);
  if (P.posKnown && P.penRow == row) {
    auto consider = [&](std::string s) {
      if (!s.empty() && s.size() < best.size()) best = std::move(s);
    };
    if (col == 0) consider(P.caps.cr);
    consider(Param(P.caps.hpa, col));
    if (col > P.penCol) consider(Param(P.caps.cuf, col - P.penCol));
  }
  return best;
}

void MoveTo(int row, int col) {
  if (P.posKnown && P.penRow == row && P.penCol == col) return;
  Put(MoveString(row, col));
  P.posKnown = true;
  P.penRow = row;
  P.penCol = col;
}

const Glyph& GlyphOf(std::uint8_t ch, const Style& s) { return s.hidden ? P.glyphs[' '] : P.glyphs[ch]; }

void DrawCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  // A terminal that scrolls when its last cell is written does not get that cell.
  if (P.caps.am && !P.caps.xenl && row == P.rows - 1 && col == P.cols - 1) return;
  MoveTo(row, col);
  Style s = StyleOf(attr);
  ApplyStyle(s);
  const Glyph& g = GlyphOf(ch, s);
  ApplyAcs(g.acs);
  P.outBuf.append(g.bytes, g.length);
  ++P.penCol;
  if (P.penCol >= P.cols) P.posKnown = false;  // the wrap state differs between terminals
}

// Re-sending a few unchanged cells in the pen's style is cheaper than a cursor move.
bool BridgeGap(const std::uint8_t* mem, int row, int col) {
  if (!P.posKnown || !P.penKnown || P.penRow != row || col <= P.penCol) return false;
  if (col - P.penCol > 8) return false;
  std::size_t cost = 0;
  for (int c = P.penCol; c < col; ++c) {
    std::uint8_t ch = mem[(row * VideoColumns + c) * 2];
    std::uint8_t attr = mem[(row * VideoColumns + c) * 2 + 1];
    Style s = StyleOf(attr);
    if (!(s == P.pen) || P.shownErased[row * VideoColumns + c]) return false;
    const Glyph& g = GlyphOf(ch, s);
    if (!P.utf8 && !P.caps.smacs.empty() && (g.acs ? 1 : 0) != P.acs) return false;
    cost += g.length;
  }
  if (cost >= MoveString(row, col).size()) return false;
  for (int c = P.penCol; c < col; ++c) {
    std::uint8_t ch = mem[(row * VideoColumns + c) * 2];
    const Glyph& g = GlyphOf(ch, P.pen);
    P.outBuf.append(g.bytes, g.length);
  }
  P.penCol = col;
  return true;
}

// A blank the terminal's erase gives too: a space on a background it erases with (its own
// with back colour erase, else only the default), neither reversed nor underlined.
bool Erasable(std::uint8_t ch, const Style& s) {
  const Glyph& g = GlyphOf(ch, s);
  return g.length == 1 && g.bytes[0] == ' ' && !g.acs && !s.reverse && !s.underline &&
         (P.caps.bce || s.bg < 0);
}

// Rows are split the same way whatever they showed before: runs of blanks on one background
// long enough to be cheaper erased (EL when the run ends the row, else ECH) are always
// erased, every other cell is always sent. So what was sent bit by bit matches a repaint,
// even on terminals that keep the colours of erased and of written blanks apart.
constexpr int EraseRunMin = 8, EraseToEndMin = 4;

// At each run's first cell, one past its last cell; 0 elsewhere.
void FindEraseRuns(const std::uint8_t* mem, int row, std::array<std::uint8_t, VideoColumns>& runEnd) {
  runEnd.fill(0);
  if (P.caps.ech.empty() && P.caps.el.empty()) return;
  auto cell = [&](int c) { return mem + (row * VideoColumns + c) * 2; };
  for (int c = 0; c < VideoColumns;) {
    Style first = StyleOf(cell(c)[1]);
    if (!Erasable(cell(c)[0], first)) {
      ++c;
      continue;
    }
    int end = c + 1;
    while (end < VideoColumns) {
      Style s = StyleOf(cell(end)[1]);
      if (!Erasable(cell(end)[0], s) || s.bg != first.bg) break;
      ++end;
    }
    bool toEnd = end == VideoColumns && P.cols == VideoColumns && !P.caps.el.empty();
    if ((toEnd && end - c >= EraseToEndMin) || (!P.caps.ech.empty() && end - c >= EraseRunMin))
      runEnd[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(end);
    c = end;
  }
}

bool ShownAs(const std::uint8_t* mem, int row, int col, bool erased) {
  int i = row * VideoColumns + col;
  return P.shownValid[i] && P.shownErased[i] == erased && P.shownChar[i] == mem[i * 2] &&
         P.shownAttr[i] == mem[i * 2 + 1];
}

void EraseRun(const std::uint8_t* mem, int row, int col, int end) {
  bool toEnd = end == VideoColumns && P.cols == VideoColumns && !P.caps.el.empty();
  MoveTo(row, col);
  // The background is what the erase takes from the pen; the rest of the pen may stay.
  Style first = StyleOf(mem[(row * VideoColumns + col) * 2 + 1]);
  Style pen = P.penKnown ? P.pen : first;
  pen.bg = first.bg;
  if (pen.reverse || pen.underline) pen = first;
  ApplyStyle(pen);
  Put(toEnd ? P.caps.el : Param(P.caps.ech, end - col));
  for (int c = col; c < end; ++c) {
    int i = row * VideoColumns + c;
    P.shownChar[i] = mem[i * 2];
    P.shownAttr[i] = mem[i * 2 + 1];
    P.shownValid[i] = true;
    P.shownErased[i] = true;
  }
}

void ClearScreen() {
  ResetPen();
  ApplyAcs(false);
  Put(P.caps.clear);
  P.posKnown = true;  // clear homes the cursor
  P.penRow = P.penCol = 0;
}

// ---- moved blocks -----------------------------------------------------------------------

bool RowMatchesShown(const std::uint8_t* mem, int row, int shownRow) {
  for (int c = 0; c < VideoColumns; ++c) {
    int i = shownRow * VideoColumns + c;
    if (!P.shownValid[i] || P.shownChar[i] != mem[(row * VideoColumns + c) * 2] ||
        P.shownAttr[i] != mem[(row * VideoColumns + c) * 2 + 1])
      return false;
  }
  return true;
}

void ShiftShownRows(int from, int to) {  // shown row `to` takes what row `from` showed
  for (int c = 0; c < VideoColumns; ++c) {
    P.shownChar[to * VideoColumns + c] = P.shownChar[from * VideoColumns + c];
    P.shownAttr[to * VideoColumns + c] = P.shownAttr[from * VideoColumns + c];
    P.shownValid[to * VideoColumns + c] = P.shownValid[from * VideoColumns + c];
    P.shownErased[to * VideoColumns + c] = P.shownErased[from * VideoColumns + c];
  }
}

void ForgetShownRow(int row) {
  for (int c = 0; c < VideoColumns; ++c) P.shownValid[row * VideoColumns + c] = false;
}

// A block of rows moved up or down by one line (the console's line delete and insert) is
// moved on the terminal inside a scrolling region, instead of being sent again cell by cell.
void ScrollMovedBlock(const std::uint8_t* mem, int rows) {
  if (P.caps.csr.empty() || P.caps.ind.empty() || P.caps.ri.empty() || P.cols != VideoColumns) return;
  int bestGain = 0, bestA = 0, bestB = 0, bestDir = 0;
  for (int dir : {1, -1}) {  // 1: the contents moved up, -1: down
    int a = -1, gain = 0;
    for (int r = 0; r <= rows; ++r) {
      int from = r + dir;
      bool moved = r < rows && from >= 0 && from < rows && RowMatchesShown(mem, r, from);
      if (moved) {
        if (a < 0) {
          a = r;
          gain = 0;
        }
        if (!RowMatchesShown(mem, r, r)) ++gain;
        continue;
      }
      if (a >= 0 && gain > bestGain) {
        bestGain = gain;
        bestA = a;
        bestB = r - 1;
        bestDir = dir;
      }
      a = -1;
    }
  }
  if (bestGain < 3) return;
  // The line the scroll brings in is drawn anew cell by cell, so the pen's colours do not
  // matter to it, save where its last cell is never drawn.
  if (P.caps.am && !P.caps.xenl) ResetPen();
  ApplyAcs(false);
  if (bestDir == 1) {  // rows a..b show what a+1..b+1 showed
    Put(Param(P.caps.csr, bestA, bestB + 1));
    P.posKnown = false;
    MoveTo(bestB + 1, 0);
    Put(P.caps.ind);
    for (int r = bestA; r <= bestB; ++r) ShiftShownRows(r + 1, r);
    ForgetShownRow(bestB + 1);
  } else {  // rows a..b show what a-1..b-1 showed
    Put(Param(P.caps.csr, bestA - 1, bestB));
    P.posKnown = false;
    MoveTo(bestA - 1, 0);
    Put(P.caps.ri);
    for (int r = bestB; r >= bestA; --r) ShiftShownRows(r - 1, r);
    ForgetShownRow(bestA - 1);
  }
  Put(Param(P.caps.csr, 0, P.rows - 1));
  P.posKnown = false;  // setting the region homes the cursor on most terminals
}

// ---- screen states ----------------------------------------------------------------------

std::string LeaveSequence() {
  std::string s = P.caps.sgr0;
  if (!P.utf8) s += P.caps.rmacs;
  s += P.caps.cnorm;
  s += P.caps.rmkx;
  if (P.mouse) s += P.mouseOff;
  // Without an alternate screen our last screen would stay behind the shell's prompt, looking
  // alive: clear it, and the final rows printed next stand alone at the top.
  s += P.caps.rmcup.empty() ? P.caps.clear : P.caps.rmcup;
  return s;
}

void UpdateSize() {
  winsize ws{};
  int rows = 0, cols = 0;
  if (ioctl(P.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = LINES;
    cols = COLS;
  }
  if (rows != LINES || cols != COLS) resize_term(rows, cols);
  if (rows != P.rows || cols != P.cols) {
    P.rows = rows;
    P.cols = cols;
    P.fullPending = true;
    P.noticeShown = false;
  }
  TerminalGuardRemember(P.fd, P.found, LeaveSequence());
}

bool TooSmall() { return P.rows < MinRows || P.cols < MinColumns; }

// On a terminal shorter than the panels, the view keeps the cursor's row in sight (with the
// cursor hidden, the row changed last) and moves only as far as that needs.
void PlaceView() {
  if (P.rows >= PanelRows) {
    P.viewTop = 0;
    return;
  }
  int row = CursorRow();
  int target = CursorShown() && row < PanelRows ? row : VideoLastChangedRow();
  int top = P.viewTop;
  if (target >= 0 && target < PanelRows) {
    if (target < top) top = target;
    if (target >= top + P.rows) top = target - P.rows + 1;
  }
  int highest = PanelRows - P.rows;
  P.viewTop = top < 0 ? 0 : top > highest ? highest : top;
}

void ShowNotice() {
  ClearScreen();
  char text[160];
  std::snprintf(text, sizeof text, "kxsetup needs a terminal of at least %d x %d (this one is %d x %d).",
                MinColumns, MinRows, P.cols, P.rows);
  std::string line(text);
  if (static_cast<int>(line.size()) > P.cols - 1)
    line.resize(P.cols > 1 ? static_cast<std::size_t>(P.cols - 1) : 0);
  Put(line);
  P.posKnown = false;
  P.noticeShown = true;
  P.fullPending = true;
  P.cursorKnown = false;
  WriteOut();
}

void PresentCursor(int rows) {
  int row = CursorRow() - P.viewTop, col = CursorColumn();
  bool want = CursorShown() && row >= 0 && row < rows && col >= 0 && col < VideoColumns;
  if (want) MoveTo(row, col);
  if (!P.cursorKnown || want != P.cursorVisible) {
    Put(want ? P.caps.cnorm : P.caps.civis);
    P.cursorKnown = true;
    P.cursorVisible = want;
  }
}

void ReenterAfterStop() {
  if (!P.active || P.suspended) return;
  reset_prog_mode();
  Put(P.caps.smcup);
  Put(P.caps.smkx);
  if (P.mouse) Put(P.mouseOn);
  WriteOut();
  TerminalGuardSetFullScreen(true);
  ForgetPen();
  P.cursorKnown = false;
  P.fullPending = true;
  P.noticeShown = false;
  UpdateSize();
}

// What the terminal said goes into the machine: keys and Ctrl-C into the keyboard, mouse
// reports (at screen positions) into the mouse queue.
bool Deliver() {
  bool got = false;
  for (const TerminalInput& in : P.inputs) {
    switch (in.kind) {
      case InputKind::Key:
        KeyboardPush(in.key);
        got = true;
        break;
      case InputKind::Break:
        KeyboardRaiseBreak();
        got = true;
        break;
      case InputKind::MousePress:
      case InputKind::WheelUp:
      case InputKind::WheelDown: {
        if (!P.mouse || TooSmall()) break;
        // Terminal rows to screen rows: a short terminal shows a view from viewTop down.
        int col = in.col, row = in.row + P.viewTop;
        if (col > VideoColumns || in.row > P.rows || row > VideoRows()) break;
        MouseAction action = in.kind == InputKind::MousePress ? MouseAction::Click
                             : in.kind == InputKind::WheelUp  ? MouseAction::WheelUp
                                                              : MouseAction::WheelDown;
        MousePush(action, col, row);
        got = true;
        break;
      }
    }
  }
  P.inputs.clear();
  return got;
}

// Takes every byte waiting on the (non-blocking) window through the decoder.
bool ReadKeys() {
  bool resized = false;
  for (;;) {
    int c = wgetch(P.input);
    if (c == ERR) break;
    if (c == KEY_RESIZE) {
      resized = true;
      continue;
    }
    if (c < 0 || c > 0xFF) continue;
    KeyDecodeByte(P.decoder, static_cast<std::uint8_t>(c), P.inputs);
    P.lastInputMs = ClockRealMs();
  }
  if (resized) UpdateSize();
  return Deliver();
}

// Milliseconds until a sequence in progress counts as ended (a lone Esc, one cut short);
// -1 when none is in progress.
int QuietInMs() {
  int wait = KeyDecoderWaitMs(P.decoder);
  if (wait == 0) return -1;
  std::uint64_t since = ClockRealMs() - P.lastInputMs;
  return since >= static_cast<std::uint64_t>(wait) ? 0 : wait - static_cast<int>(since);
}

bool FinishQuietSequence() {
  if (QuietInMs() != 0) return false;
  KeyDecodeQuiet(P.decoder, P.inputs);
  return Deliver();
}

void TakeSignals() {
  if (TerminalGuardTakeContinued()) ReenterAfterStop();
  if (TerminalGuardTakeResized() && P.active && !P.suspended) UpdateSize();
}

// ---- opening ----------------------------------------------------------------------------

// The key strings of this terminal's terminfo entry, beside the standard ones.
void LearnTerminalKeys() {
  struct Named {
    const char* cap;
    KeyWord key;
  };
  static const Named Keys[] = {
      {"kcuu1", ExtendedKey(Scan::Up)},   {"kcud1", ExtendedKey(Scan::Down)},
      {"kcub1", ExtendedKey(Scan::Left)}, {"kcuf1", ExtendedKey(Scan::Right)},
      {"khome", ExtendedKey(Scan::Home)}, {"kend", ExtendedKey(Scan::End)},
      {"kpp", ExtendedKey(Scan::PgUp)},   {"knp", ExtendedKey(Scan::PgDn)},
      {"kich1", ExtendedKey(Scan::Ins)},  {"kdch1", ExtendedKey(Scan::Del)},
      {"ka1", ExtendedKey(Scan::Home)},   {"ka3", ExtendedKey(Scan::PgUp)},
      {"kc1", ExtendedKey(Scan::End)},    {"kc3", ExtendedKey(Scan::PgDn)},
      {"kcbt", ExtendedKey(0x0F)},        {"kent", CharKey(13, 0x1C)},
      {"kf1", ExtendedKey(Scan::F1)},     {"kf2", ExtendedKey(Scan::F1 + 1)},
      {"kf3", ExtendedKey(Scan::F1 + 2)}, {"kf4", ExtendedKey(Scan::F1 + 3)},
      {"kf5", ExtendedKey(Scan::F1 + 4)}, {"kf6", ExtendedKey(Scan::F1 + 5)},
      {"kf7", ExtendedKey(Scan::F1 + 6)}, {"kf8", ExtendedKey(Scan::F1 + 7)},
      {"kf9", ExtendedKey(Scan::F1 + 8)}, {"kf10", ExtendedKey(Scan::F10)},
  };
  for (const Named& k : Keys) {
    std::string bytes = Cap(k.cap);
    if (!bytes.empty()) KeyDecoderLearn(P.decoder, bytes.c_str(), k.key);
  }
}

void DropScreen() {
  if (P.input) delwin(P.input);
  if (P.screen) delscreen(P.screen);
  if (P.out) std::fclose(P.out);
  if (P.in) std::fclose(P.in);
  P = Presenter{};
}

bool OpenOn(int fd, const char* term, std::string& error) {
  if (P.active) return true;
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // numbers in files and messages keep their points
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
  int outFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int inFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  P.out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
  P.in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
  if (!P.out || !P.in) {
    error = std::string("cannot use the terminal: ") + std::strerror(errno);
    if (!P.out && outFd >= 0) close(outFd);
    if (!P.in && inFd >= 0) close(inFd);
    DropScreen();
    return false;
  }
  P.fd = outFd;
  P.found = found;
  P.screen = newterm(name, P.out, P.in);
  if (P.screen == nullptr) {
    error = std::string("unknown terminal type \"") + name + "\"";
    DropScreen();
    return false;
  }
  set_term(P.screen);
  ReadCaps(P.caps);
  if (P.caps.cup.empty() || P.caps.clear.empty()) {
    error = std::string("the terminal type \"") + name + "\" cannot place the cursor";
    endwin();
    DropScreen();
    return false;
  }
  const char* codeset = nl_langinfo(CODESET);
  P.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  bool canColour = !P.caps.setaf.empty() && !P.caps.setab.empty();
  P.colours = !canColour || P.caps.colors < 8 ? Colours::None
              : P.caps.colors >= 16           ? Colours::Sixteen
                                              : Colours::Eight;
  raw();
  noecho();
  nonl();
  // curses reads the bytes; our decoder makes keys of them, so that no string the terminal
  // sends is cut into keys where curses knows no sequence for it.
  P.input = newwin(1, 1, 0, 0);
  keypad(P.input, FALSE);
  nodelay(P.input, TRUE);
  meta(P.input, TRUE);
  KeyDecoderReset(P.decoder, P.utf8);
  LearnTerminalKeys();
  // Let curses enter the alternate screen and clear it; it draws nothing after that.
  refresh();
  Put(P.caps.smkx);
  WriteOut();
  BuildGlyphs();
  P.active = true;
  UpdateSize();
  TerminalGuardSetFullScreen(true);
  P.outBuf.reserve(64 * 1024);
  return true;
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

bool PresenterActive() { return P.active; }

void PresenterFlush() {
  if (!P.active) return;
  TakeSignals();
  if (P.suspended) return;
  P.lastFlushMs = ClockRealMs();
  if (TooSmall()) {
    if (!P.noticeShown) ShowNotice();
    return;
  }
  int mode = BiosVideoMode();
  if (mode != P.shownMode || VideoRows() != P.shownRows) P.fullPending = true;
  if (P.fullPending) {
    ClearScreen();
    P.shownValid.fill(false);
    P.cursorKnown = false;
    P.shownMode = mode;
    P.shownRows = VideoRows();
    P.fullPending = false;
    P.noticeShown = false;
  }
  PlaceView();
  const std::uint8_t* mem = VideoActiveMemory() + P.viewTop * VideoColumns * 2;
  int rows = VideoRows() - P.viewTop < P.rows ? VideoRows() - P.viewTop : P.rows;
  ScrollMovedBlock(mem, rows);
  std::array<std::uint8_t, VideoColumns> runEnd{};
  for (int r = 0; r < rows; ++r) {
    FindEraseRuns(mem, r, runEnd);
    for (int c = 0; c < VideoColumns; ++c) {
      if (int end = runEnd[static_cast<std::size_t>(c)]) {
        bool same = true;
        for (int e = c; e < end && same; ++e) same = ShownAs(mem, r, e, true);
        if (!same) EraseRun(mem, r, c, end);
        c = end - 1;
        continue;
      }
      if (ShownAs(mem, r, c, false)) continue;
      int i = r * VideoColumns + c;
      std::uint8_t ch = mem[i * 2], attr = mem[i * 2 + 1];
      BridgeGap(mem, r, c);
      DrawCell(r, c, ch, attr);
      P.shownChar[i] = ch;
      P.shownAttr[i] = attr;
      P.shownValid[i] = true;
      P.shownErased[i] = false;
    }
  }
  PresentCursor(rows);
  if (!P.outBuf.empty()) WriteOut();
}

void PresenterTick() {
  if (!P.active) return;
  if (ClockRealMs() - P.lastFlushMs >= FlushIntervalMs) PresenterFlush();
}

bool PresenterPollInput(int timeoutMs) {
  if (!P.active) return false;
  // A resize, stop or Ctrl-C that comes after the checks below but before the wait would be
  // lost until the next key: such signals are held from the checks on, and the wait takes
  // them atomically.
  sigset_t held, previous;
  sigemptyset(&held);
  for (int sig : {SIGWINCH, SIGTSTP, SIGINT}) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  TakeSignals();
  // Keys typed while the notice of a small terminal stands are for the screen it hides: they
  // stay in the terminal's queue until the screen is shown again.
  // curses tells of a resize only to a reader of keys: a hidden screen asks the size itself.
  if (TooSmall() && !P.suspended) UpdateSize();
  bool hidden = TooSmall();
  bool got = !P.suspended && !hidden && (ReadKeys() || FinishQuietSequence());
  if (!got && !KeyboardBreakPending() && timeoutMs != 0) {
    // A repaint asked for by a signal taken just now (a resume, a resize) goes out before
    // the wait, not after the next key.
    if ((P.fullPending || (hidden && !P.noticeShown)) && !P.suspended) PresenterFlush();
    pollfd p{};
    p.fd = hidden ? -1 : P.fd;  // poll ignores a negative descriptor: only signals end the wait
    p.events = POLLIN;
    sigset_t waiting = previous;
    for (int sig : {SIGWINCH, SIGTSTP, SIGINT}) sigdelset(&waiting, sig);
    // A sequence in progress ends the wait when it counts as ended.
    int wait = timeoutMs;
    int quiet = QuietInMs();
    if (quiet >= 0 && !hidden && (wait < 0 || quiet < wait)) wait = quiet;
    timespec limit{wait / 1000, (wait % 1000) * 1000000L};
    int r = ppoll(&p, 1, wait < 0 ? nullptr : &limit, &waiting);
    // Waiting is not writing: the pacing of output counts from the end of the wait, so that
    // a short change after a key goes out in one piece.
    P.lastFlushMs = ClockRealMs();
    TakeSignals();  // a signal ends the wait early
    if (hidden && !P.suspended) UpdateSize();
    if (r > 0 && !P.suspended && !TooSmall()) got = ReadKeys();
    if (!got && !P.suspended && !TooSmall()) got = FinishQuietSequence();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (P.fullPending && !P.suspended) PresenterFlush();
  return got;
}

void PresenterUseMouse(bool on) {
  if (!P.active || P.mouse == on) return;
  // The terminfo entry says whether and how the terminal reports the mouse (XM, or kmous with
  // the xterm modes); the SGR form of the reports is asked for where XM does not name it.
  // curses' own mouse set-up is not used: it would load the console mouse library on a Linux
  // console, and its reports would need curses' key decoding.
  std::string xm = Cap("XM");
  if (on && xm.empty() && Cap("kmous").empty()) return;  // this terminal reports no mouse
  P.mouseOn = xm.empty() ? std::string("\x1b[?1000h") : Param(xm, 1);
  P.mouseOff = xm.empty() ? std::string("\x1b[?1000l") : Param(xm, 0);
  if (P.mouseOn.find("1006") == std::string::npos) {
    P.mouseOn += "\x1b[?1006h";
    P.mouseOff = "\x1b[?1006l" + P.mouseOff;
  }
  P.mouse = on;
  Put(on ? P.mouseOn : P.mouseOff);
  WriteOut();
  UpdateSize();  // the way out now turns the mouse off too
}

void PresenterSuspend() {
  if (!P.active || P.suspended) return;
  ResetPen();
  ApplyAcs(false);
  Put(P.caps.cnorm);
  if (P.mouse) Put(P.mouseOff);
  WriteOut();
  def_prog_mode();
  endwin();
  TerminalGuardSetFullScreen(false);
  P.suspended = true;
}

void PresenterResume() {
  if (!P.active || !P.suspended) return;
  reset_prog_mode();
  clearok(curscr, TRUE);
  refresh();
  if (P.mouse) {
    Put(P.mouseOn);
    WriteOut();
  }
  TerminalGuardSetFullScreen(true);
  P.suspended = false;
  ForgetPen();
  P.cursorKnown = false;
  P.fullPending = true;
  P.noticeShown = false;
  UpdateSize();
  PresenterFlush();
}

void PresenterClose() {
  if (!P.active) return;
  if (!P.suspended) {
    ResetPen();
    ApplyAcs(false);
    Put(P.caps.cnorm);
    if (P.mouse) Put(P.mouseOff);
    WriteOut();
    endwin();
    if (P.caps.rmcup.empty()) {
      Put(P.caps.clear);
      WriteOut();
    }
  }
  TerminalGuardForget();
  DropScreen();
}

std::uint64_t PresenterBytesSent() { return BytesSent; }
