#include "platform/terminal/pen.h"

#include <unistd.h>
#include <cctype>
#include <cerrno>

#include "platform/dos/video.h"

namespace {

std::uint64_t BytesSent = 0;

// BIOS colour order is blue-green-red from bit 0; ANSI's is red-green-blue.
constexpr std::int8_t AnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

// A piece made from a capability's text; not made when it is too long to keep (then it is
// taken from the capability at each use).
SgrPiece PieceOf(const std::string& seq) {
  SgrPiece p;
  bool plain = PlainSgr(seq);
  std::size_t from = plain ? 2 : 0, length = plain ? seq.size() - 3 : seq.size();
  if (length > sizeof p.text) return p;
  p.made = true;
  p.plain = plain;
  p.length = static_cast<std::uint8_t>(length);
  seq.copy(p.text, length, from);
  return p;
}

void MakePieces(Pen& pen) {
  const TerminalCaps& caps = *pen.caps;
  PenPieces& p = pen.pieces;
  p.bold = PieceOf(caps.bold);
  p.blink = PieceOf(caps.blink);
  p.rev = PieceOf(caps.rev);
  p.smul = PieceOf(caps.smul);
  p.coloursKept = TerminfoParamKeepable(caps.setaf) && TerminfoParamKeepable(caps.setab);
  auto plainOrNone = [](const std::string& cap, const PlainCap& plain) {
    return cap.empty() || plain.usable;
  };
  p.movesPlain = plainOrNone(caps.cup, caps.cupPlain) && plainOrNone(caps.hpa, caps.hpaPlain) &&
                 plainOrNone(caps.cuf, caps.cufPlain);
  p.made = true;
}

// The pieces of one change of style, gathered straight into what goes out: the plain ones
// joined into one sequence, each other one after the plain ones before it.
struct SgrGather {
  Pen& pen;
  bool open = false;

  void Put(const char* text, std::size_t length, bool plain) {
    if (plain) {
      char* to = PenSpace(pen, length + 2);
      std::size_t n = 0;
      if (open) {
        to[n++] = ';';
      } else {
        to[n++] = '\x1b';
        to[n++] = '[';
      }
      std::memcpy(to + n, text, length);
      pen.gathered += n + length;
      open = true;
      return;
    }
    Close();
    PenPut(pen, text, length);
  }
  void Put(const SgrPiece& piece) { Put(piece.text, piece.length, piece.plain); }
  void Put(const std::string& seq) {
    bool plain = PlainSgr(seq);
    if (plain) {
      Put(seq.data() + 2, seq.size() - 3, true);
    } else {
      Put(seq.data(), seq.size(), false);
    }
  }
  void Close() {
    if (open) PenPut(pen, "m", 1);
    open = false;
  }
};

void PutPiece(SgrGather& g, const SgrPiece& piece, const std::string& seq) {
  if (piece.made) {
    g.Put(piece);
  } else {
    g.Put(seq);
  }
}

// A colour's piece: kept once made, where the capability fills in alike every time.
void PutColour(Pen& pen, SgrGather& g, SgrPiece* kept, const std::string& cap, int colour) {
  if (!pen.pieces.coloursKept || colour < 0 || colour >= 16) {
    g.Put(TerminfoParam(cap, colour));
    return;
  }
  SgrPiece& piece = kept[colour];
  if (!piece.made) {
    piece = PieceOf(TerminfoParam(cap, colour));
    if (!piece.made) {
      g.Put(TerminfoParam(cap, colour));
      return;
    }
  }
  g.Put(piece);
}

// The shortest sequence from the pen to (row, col), each capability filled in; where one is not
// of the plain form (as here, each filled in every time).
std::string MoveStringFilled(const Pen& pen, int row, int col) {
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

// The same choice from the plain forms' lengths: which one, and its length.
enum class Move { Cup, Cr, Hpa, Cuf };

struct MoveChoice {
  Move move = Move::Cup;
  std::size_t length = 0;
};

MoveChoice ChooseMove(const Pen& pen, int row, int col) {
  const TerminalCaps& caps = *pen.caps;
  MoveChoice best{Move::Cup, caps.cupPlain.usable ? PlainLength(caps.cupPlain, row, col) : 0};
  if (pen.posKnown && pen.row == row) {
    auto consider = [&](Move move, std::size_t length) {
      if (length != 0 && length < best.length) best = MoveChoice{move, length};
    };
    if (col == 0) consider(Move::Cr, caps.cr.size());
    if (caps.hpaPlain.usable) consider(Move::Hpa, PlainLength(caps.hpaPlain, col, 0));
    if (col > pen.col && caps.cufPlain.usable)
      consider(Move::Cuf, PlainLength(caps.cufPlain, col - pen.col, 0));
  }
  return best;
}

// A style as one word (never 0: its colours' bytes are never both 0 and its flags... see below).
std::uint64_t StyleWord(const Style& s) {
  std::uint64_t w = 0;
  std::memcpy(&w, &s, sizeof w);
  return w;
}

// What a move depends on: the place, and the pen's column when it is known to be on that row.
std::uint32_t MoveKey(const Pen& pen, int row, int col) {
  if (row < 0 || row > 126 || col < 0 || col > 126) return 0;
  std::uint32_t from = 0;
  if (pen.posKnown && pen.row == row) {
    if (pen.col < 0 || pen.col > 126) return 0;
    from = static_cast<std::uint32_t>(pen.col) + 1;
  }
  return 1u << 21 | static_cast<std::uint32_t>(row) << 14 | static_cast<std::uint32_t>(col) << 7 | from;
}

// The slot of a key among 2^bits.
std::size_t Slot(std::uint32_t key, int bits) { return (key * 0x9E3779B1u) >> (32 - bits); }

}  // namespace

Style StyleOf(std::uint8_t attr, ColourDepth colours) {
  if (BiosVideoMode() == 7) return MonochromeStyleOf(attr);
  Style s;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  s.blink = (attr & 0x80) != 0;
  s.hidden = fg == bg;
  switch (colours) {
    case ColourDepth::Sixteen:
      s.fg = static_cast<std::int8_t>(AnsiOf[fg & 7] + (fg & 8));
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

void PenMakeRoom(Pen& pen, std::size_t n) {
  // Grown in steps, so that only what is used is touched; the room reserved at the opening
  // is usually never outgrown.
  std::size_t want = pen.gathered + n;
  pen.buffer.resize(want > pen.buffer.size() * 2 ? want + 4096 : pen.buffer.size() * 2 + 4096);
}

void PenPutFilled(Pen& pen, const std::string& cap, const PlainCap& plain, int a) {
  if (plain.usable) {
    pen.gathered += PlainFill(plain, a, 0, PenSpace(pen, PlainMaxLength));
  } else {
    PenPut(pen, TerminfoParam(cap, a));
  }
}

void PenPutFilled(Pen& pen, const std::string& cap, const PlainCap& plain, int a, int b) {
  if (plain.usable) {
    pen.gathered += PlainFill(plain, a, b, PenSpace(pen, PlainMaxLength));
  } else {
    PenPut(pen, TerminfoParam(cap, a, b));
  }
}

void PenSend(Pen& pen) {
  const char* p = pen.buffer.data();
  std::size_t n = pen.gathered;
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
  pen.gathered = 0;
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

namespace {

// The change of style itself; true when it began with sgr0.
bool SetStyle(Pen& pen, const Style& s) {
  const Style& o = pen.style;
  bool reset = !pen.styleKnown || (o.bold && !s.bold) || (o.blink && !s.blink) || (o.reverse && !s.reverse) ||
               (o.underline && !s.underline) || (s.fg < 0 && o.fg >= 0) || (s.bg < 0 && o.bg >= 0);
  if (reset) PenReset(pen);
  const TerminalCaps& caps = *pen.caps;
  const PenPieces& p = pen.pieces;
  Style cur = pen.style;
  SgrGather g{pen};
  if (s.bold && !cur.bold) PutPiece(g, p.bold, caps.bold);
  if (s.blink && !cur.blink) PutPiece(g, p.blink, caps.blink);
  if (s.reverse && !cur.reverse) PutPiece(g, p.rev, caps.rev);
  if (s.underline && !cur.underline) PutPiece(g, p.smul, caps.smul);
  if (s.fg >= 0 && s.fg != cur.fg) PutColour(pen, g, pen.pieces.fg, caps.setaf, s.fg);
  if (s.bg >= 0 && s.bg != cur.bg) PutColour(pen, g, pen.pieces.bg, caps.setab, s.bg);
  g.Close();
  pen.style = s;
  pen.styleKnown = true;
  return reset;
}

}  // namespace

void PenSetStyle(Pen& pen, const Style& s) {
  if (pen.styleKnown && s == pen.style) return;
  if (!pen.pieces.made) MakePieces(pen);
  // Kept only where the colours fill in alike every time. An unknown style starts from sgr0
  // whatever it was: all ones stands for it (no style has that word).
  KeptStyle* kept = nullptr;
  std::uint64_t from = pen.styleKnown ? StyleWord(pen.style) : ~std::uint64_t{0}, to = StyleWord(s);
  if (pen.pieces.coloursKept) {
    std::uint64_t h = (from * 0x9E3779B97F4A7C15u) ^ (to * 0xC2B2AE3D27D4EB4Fu);
    kept = &pen.pieces.styles[(h ^ h >> 29) >> (64 - 5)];
    if (kept->used && kept->from == from && kept->to == to) {
      if (kept->reset) pen.acs = -1;
      PenPut(pen, kept->text, kept->length);
      pen.style = s;
      pen.styleKnown = true;
      return;
    }
  }
  std::size_t start = pen.gathered;
  bool reset = SetStyle(pen, s);
  std::size_t length = pen.gathered - start;
  if (kept != nullptr && length <= sizeof kept->text) {
    kept->from = from;
    kept->to = to;
    kept->used = true;
    kept->length = static_cast<std::uint8_t>(length);
    kept->reset = reset;
    std::memcpy(kept->text, pen.buffer.data() + start, length);
  }
}

void PenSwitchCharset(Pen& pen, bool on) {
  PenPut(pen, on ? pen.caps->smacs : pen.caps->rmacs);
  pen.acs = on ? 1 : 0;
}

std::size_t PenMoveLength(Pen& pen, int row, int col) {
  if (!pen.pieces.made) MakePieces(pen);
  if (!pen.pieces.movesPlain) return MoveStringFilled(pen, row, col).size();
  std::uint32_t key = MoveKey(pen, row, col);
  const KeptMove& kept = pen.pieces.moves[Slot(key, 6)];
  if (key != 0 && kept.key == key) return kept.length;
  return ChooseMove(pen, row, col).length;
}

void PenMoveTo(Pen& pen, int row, int col) {
  if (pen.posKnown && pen.row == row && pen.col == col) return;
  if (!pen.pieces.made) MakePieces(pen);
  if (!pen.pieces.movesPlain) {
    PenPut(pen, MoveStringFilled(pen, row, col));
  } else {
    std::uint32_t key = MoveKey(pen, row, col);
    KeptMove* kept = key != 0 ? &pen.pieces.moves[Slot(key, 6)] : nullptr;
    if (kept != nullptr && kept->key == key) {
      PenPut(pen, kept->text, kept->length);
    } else {
      const TerminalCaps& caps = *pen.caps;
      std::size_t start = pen.gathered;
      switch (ChooseMove(pen, row, col).move) {
        case Move::Cup:
          pen.gathered += PlainFill(caps.cupPlain, row, col, PenSpace(pen, PlainMaxLength));
          break;
        case Move::Cr: PenPut(pen, caps.cr); break;
        case Move::Hpa:
          pen.gathered += PlainFill(caps.hpaPlain, col, 0, PenSpace(pen, PlainMaxLength));
          break;
        case Move::Cuf:
          pen.gathered += PlainFill(caps.cufPlain, col - pen.col, 0, PenSpace(pen, PlainMaxLength));
          break;
      }
      std::size_t length = pen.gathered - start;
      if (kept != nullptr && length <= sizeof kept->text) {
        kept->key = key;
        kept->length = static_cast<std::uint8_t>(length);
        std::memcpy(kept->text, pen.buffer.data() + start, length);
      }
    }
  }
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
