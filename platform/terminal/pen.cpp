#include "platform/terminal/pen.h"

#include <unistd.h>
#include <cctype>
#include <cerrno>

#include "platform/dos/video.h"

namespace {

std::uint64_t BytesSent = 0;

// BIOS colour order is blue-green-red from bit 0; ANSI's is red-green-blue.
constexpr int AnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Luma(int bios) {
  int r = (bios & 4) ? 2 : 0, g = (bios & 2) ? 2 : 0, b = (bios & 1) ? 2 : 0;
  int i = (bios & 8) ? 1 : 0;
  return 30 * (r + i) + 59 * (g + i) + 11 * (b + i);
}

// The monochrome adapter: underline, reverse, bright, and the invisible attributes.
Style MonochromeStyleOf(std::uint8_t attr) {
  Style s;
  s.blink = (attr & 0x80) != 0;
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

// ESC [ parameters m: such pieces of one change of style can go out as one sequence.
bool PlainSgr(const std::string& seq) {
  if (seq.size() < 4 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm') return false;
  for (std::size_t i = 2; i + 1 < seq.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(seq[i])) && seq[i] != ';') return false;
  }
  return true;
}

void FlushSgr(Pen& pen, std::string& params) {
  if (params.empty()) return;
  pen.out += "\x1b[";
  pen.out += params;
  pen.out += 'm';
  params.clear();
}

}  // namespace

Style StyleOf(std::uint8_t attr, ColourDepth colours) {
  if (BiosVideoMode() == 7) return MonochromeStyleOf(attr);
  Style s;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  s.blink = (attr & 0x80) != 0;
  s.hidden = fg == bg;
  switch (colours) {
    case ColourDepth::Sixteen:
      s.fg = AnsiOf[fg & 7] + (fg & 8);
      s.bg = AnsiOf[bg];
      break;
    case ColourDepth::Eight:
      s.fg = AnsiOf[fg & 7];
      s.bold = (fg & 8) != 0;
      s.bg = AnsiOf[bg];
      break;
    case ColourDepth::None:
      // Without colour a light background is shown reversed, so bars stay visible.
      s.reverse = Luma(bg) > Luma(fg);
      s.bold = (fg & 8) != 0 && !s.reverse;
      break;
  }
  return s;
}

void PenPut(Pen& pen, const std::string& s) { pen.out += s; }

void PenPutGlyph(Pen& pen, const Glyph& g) { pen.out.append(g.bytes, g.length); }

void PenSend(Pen& pen) {
  const char* p = pen.out.data();
  std::size_t n = pen.out.size();
  while (n > 0) {
    ssize_t w = write(pen.fd, p, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;  // the terminal is gone; SIGHUP will follow
    }
    BytesSent += static_cast<std::uint64_t>(w);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  pen.out.clear();
}

void PenForget(Pen& pen) {
  pen.posKnown = false;
  pen.styleKnown = false;
  pen.acs = -1;
}

void PenReset(Pen& pen) {
  PenPut(pen, pen.caps->sgr0);
  pen.style = Style{};
  pen.styleKnown = true;
  pen.acs = -1;
}

void PenSetStyle(Pen& pen, const Style& s) {
  if (pen.styleKnown && s == pen.style) return;
  const Style& o = pen.style;
  bool reset = !pen.styleKnown || (o.bold && !s.bold) || (o.blink && !s.blink) || (o.reverse && !s.reverse) ||
               (o.underline && !s.underline) || (s.fg < 0 && o.fg >= 0) || (s.bg < 0 && o.bg >= 0);
  if (reset) PenReset(pen);
  const TerminalCaps& caps = *pen.caps;
  Style cur = pen.style;
  std::string params;  // of the plain SGR pieces gathered so far, sent as one
  auto piece = [&](const std::string& seq) {
    if (PlainSgr(seq)) {
      if (!params.empty()) params += ';';
      params.append(seq, 2, seq.size() - 3);
      return;
    }
    FlushSgr(pen, params);
    PenPut(pen, seq);
  };
  if (s.bold && !cur.bold) piece(caps.bold);
  if (s.blink && !cur.blink) piece(caps.blink);
  if (s.reverse && !cur.reverse) piece(caps.rev);
  if (s.underline && !cur.underline) piece(caps.smul);
  if (s.fg >= 0 && s.fg != cur.fg) piece(TerminfoParam(caps.setaf, s.fg));
  if (s.bg >= 0 && s.bg != cur.bg) piece(TerminfoParam(caps.setab, s.bg));
  FlushSgr(pen, params);
  pen.style = s;
  pen.styleKnown = true;
}

void PenSetAltCharset(Pen& pen, bool on) {
  if (pen.caps->utf8 || pen.caps->smacs.empty()) return;
  int want = on ? 1 : 0;
  if (pen.acs == want) return;
  PenPut(pen, on ? pen.caps->smacs : pen.caps->rmacs);
  pen.acs = want;
}

std::string PenMoveString(const Pen& pen, int row, int col) {
  const TerminalCaps& caps = *pen.caps;
  std::string best = TerminfoParam(caps.cup, row, col);
  if (pen.posKnown && pen.row == row) {
    auto consider = [&](std::string s) {
      if (!s.empty() && s.size() < best.size()) best = std::move(s);
    };
    if (col == 0) consider(caps.cr);
    consider(TerminfoParam(caps.hpa, col));
    if (col > pen.col) consider(TerminfoParam(caps.cuf, col - pen.col));
  }
  return best;
}

void PenMoveTo(Pen& pen, int row, int col) {
  if (pen.posKnown && pen.row == row && pen.col == col) return;
  PenPut(pen, PenMoveString(pen, row, col));
  pen.posKnown = true;
  pen.row = row;
  pen.col = col;
}

void PenClearScreen(Pen& pen) {
  PenReset(pen);
  PenSetAltCharset(pen, false);
  PenPut(pen, pen.caps->clear);
  pen.posKnown = true;  // clear homes the cursor
  pen.row = pen.col = 0;
}

std::uint64_t PenBytesSent() { return BytesSent; }
