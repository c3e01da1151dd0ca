#include "platform/terminal/screen_diff.h"

#include <cstddef>
#include <cstring>

namespace {

// Rows are split the same way whatever they showed before: runs of blanks on one background
// long enough to be cheaper erased (EL when the run ends the row, else ECH) are always
// erased, every other cell is always sent. So what was sent bit by bit matches a repaint,
// even on terminals that keep the colours of erased and of written blanks apart.
constexpr int EraseRunMin = 8, EraseToEndMin = 4;

// One send: the screen shown, the pen, the cells wanted and the terminal's size.
struct Send {
  ShownScreen& shown;
  Pen& pen;
  const TerminalCaps& caps;
  const std::uint8_t* mem;
  int termRows, termCols;
  const std::array<Style, 256>& styles;
};

// Each cell's style is looked at several times a send: the attributes' styles are worked out
// once for the video mode's kind (monochrome or not) and the terminal's colours.
const std::array<Style, 256>& StylesFor(ShownScreen& shown, const TerminalCaps& caps) {
  int key = (BiosVideoMode() == 7 ? 16 : 0) + static_cast<int>(caps.colours);
  if (shown.stylesFor != key || shown.stylesCaps != &caps) {
    for (std::size_t ch = 0; ch < 256; ++ch) {
      const Glyph& g = caps.glyphs[ch];
      shown.blankChar[ch] = g.length == 1 && g.bytes[0] == ' ' && !g.acs;
    }
    for (std::size_t a = 0; a < 256; ++a) {
      Style s = StyleOf(static_cast<std::uint8_t>(a), caps.colours);
      shown.styles[a] = s;
      // A blank an erase gives too: a space on a background it erases with (its own with
      // back colour erase, else only the default), neither reversed nor underlined; a hidden
      // character shows as a space whatever it is.
      bool erases = !s.reverse && !s.underline && (caps.bce || s.bg < 0);
      auto cls = static_cast<std::uint8_t>(s.bg + 2);
      shown.eraseClass[a] = !erases ? 0 : s.hidden ? (shown.blankChar[' '] ? cls : 0) : cls | 0x80;
    }
    shown.stylesFor = key;
    shown.stylesCaps = &caps;
  }
  return shown.styles;
}

std::uint8_t CharAt(const Send& s, int row, int col) { return s.mem[(row * VideoColumns + col) * 2]; }
std::uint8_t AttrAt(const Send& s, int row, int col) { return s.mem[(row * VideoColumns + col) * 2 + 1]; }

const Style& StyleAt(const Send& s, int row, int col) { return s.styles[AttrAt(s, row, col)]; }

const Glyph& GlyphOf(const TerminalCaps& caps, std::uint8_t ch, const Style& s) {
  return s.hidden ? caps.glyphs[' '] : caps.glyphs[ch];
}

constexpr std::size_t RowBytes = VideoColumns * 2;

const std::uint8_t* MemRow(const Send& s, int row) {
  return s.mem + static_cast<std::size_t>(row) * RowBytes;
}
std::uint8_t* ShownRow(ShownScreen& shown, int row) {
  return shown.cells.data() + static_cast<std::size_t>(shown.place[static_cast<std::size_t>(row)]) * RowBytes;
}
RowBits& ErasedOf(ShownScreen& shown, int row) {
  return shown.erased[shown.place[static_cast<std::size_t>(row)]];
}

bool RowKnown(const ShownScreen& shown, int row) { return (shown.rowKnown >> row & 1) != 0; }

bool BitAt(const RowBits& b, int c) { return (b.w[c >> 6] >> (c & 63) & 1) != 0; }
void SetBits(RowBits& b, int from, int to) {  // cells from..to-1
  for (int w = 0; w < 2; ++w) {
    int lo = from > w * 64 ? from - w * 64 : 0, hi = to < w * 64 + 64 ? to - w * 64 : 64;
    if (lo >= hi) continue;
    std::uint64_t ones = hi - lo == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi - lo)) - 1;
    b.w[w] |= ones << lo;
  }
}
// The first set bit at or after c, VideoColumns when none is.
int NextBit(const RowBits& b, int c) {
  for (int w = c >> 6; w < 2; ++w) {
    std::uint64_t bits = b.w[w] & (~std::uint64_t{0} << (c > w * 64 ? c - w * 64 : 0));
    if (bits != 0) return w * 64 + __builtin_ctzll(bits);
  }
  return VideoColumns;
}

void DrawCell(const Send& s, int row, int col) {
  Pen& pen = s.pen;
  // A terminal that scrolls when its last cell is written does not get that cell.
  if (s.caps.am && !s.caps.xenl && row == s.termRows - 1 && col == s.termCols - 1) return;
  if (!pen.posKnown || pen.row != row || pen.col != col) PenMoveTo(pen, row, col);
  const Style& style = StyleAt(s, row, col);
  if (!pen.styleKnown || !(style == pen.style)) PenSetStyle(pen, style);
  const Glyph& g = GlyphOf(s.caps, CharAt(s, row, col), style);
  PenSetAltCharset(pen, g.acs);
  PenPutGlyph(pen, g);
  ++pen.col;
  if (pen.col >= s.termCols) pen.posKnown = false;  // the wrap state differs between terminals
}

// Re-sending a few unchanged cells in the pen's style is cheaper than a cursor move. `erased`:
// the row's cells shown by an erase (those before col are all known by now).
bool BridgeGap(const Send& s, int row, int col, const RowBits& erased) {
  Pen& pen = s.pen;
  if (!pen.posKnown || !pen.styleKnown || pen.row != row || col <= pen.col) return false;
  if (col - pen.col > 8) return false;
  std::size_t cost = 0;
  for (int c = pen.col; c < col; ++c) {
    const Style& style = StyleAt(s, row, c);
    if (!(style == pen.style) || BitAt(erased, c)) return false;
    const Glyph& g = GlyphOf(s.caps, CharAt(s, row, c), style);
    if (!s.caps.utf8 && !s.caps.smacs.empty() && (g.acs ? 1 : 0) != pen.acs) return false;
    cost += g.length;
  }
  if (cost >= PenMoveLength(pen, row, col)) return false;
  for (int c = pen.col; c < col; ++c) PenPutGlyph(pen, GlyphOf(s.caps, CharAt(s, row, c), pen.style));
  pen.col = col;
  return true;
}

bool ErasesToEnd(const Send& s, int end) {
  return end == VideoColumns && s.termCols == VideoColumns && !s.caps.el.empty();
}

struct Run {
  std::uint8_t from, end;
};

// Runs of blanks on one background long enough to be cheaper erased, in order; their cells'
// bits set in `in`. Returns how many.
int FindEraseRuns(const Send& s, int row, Run* runs, RowBits& in) {
  if (s.caps.ech.empty() && s.caps.el.empty()) return 0;
  std::uint8_t cls[VideoColumns];
  const std::uint8_t* cell = MemRow(s, row);
  for (int c = 0; c < VideoColumns; ++c, cell += 2) {
    unsigned k = s.shown.eraseClass[cell[1]];
    // Bit 7 set: kept only for a character that shows as a space.
    unsigned keep = (k & 0x80) == 0 || s.shown.blankChar[cell[0]] ? 0x7Fu : 0u;
    cls[c] = static_cast<std::uint8_t>(k & keep);
  }
  int n = 0;
  for (int c = 0; c < VideoColumns;) {
    std::uint8_t k = cls[c];
    if (k == 0) {
      ++c;
      continue;
    }
    int end = c + 1;
    while (end < VideoColumns && cls[end] == k) ++end;
    bool toEnd = ErasesToEnd(s, end);
    if ((toEnd && end - c >= EraseToEndMin) || (!s.caps.ech.empty() && end - c >= EraseRunMin)) {
      runs[n++] = Run{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(end)};
      SetBits(in, c, end);
    }
    c = end;
  }
  return n;
}

// The cells of a known row that show what mem holds: character and attribute alike.
RowBits SameCells(const std::uint8_t* mem, const std::uint8_t* shown) {
  RowBits same;
  for (int c = 0; c < VideoColumns; c += 4) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, mem + c * 2, 8);
    std::memcpy(&b, shown + c * 2, 8);
    std::uint64_t bits = 0;
    if (a == b) {
      bits = 0xF;
    } else {
      for (int i = 0; i < 4; ++i) {
        if (((a ^ b) >> (16 * i) & 0xFFFF) == 0) bits |= std::uint64_t{1} << i;
      }
    }
    same.w[c >> 6] |= bits << (c & 63);
  }
  return same;
}

void EraseRun(const Send& s, int row, int col, int end) {
  Pen& pen = s.pen;
  bool toEnd = ErasesToEnd(s, end);
  PenMoveTo(pen, row, col);
  // The background is what the erase takes from the pen; the rest of the pen may stay.
  const Style& first = StyleAt(s, row, col);
  Style style = pen.styleKnown ? pen.style : first;
  style.bg = first.bg;
  if (style.reverse || style.underline) style = first;
  PenSetStyle(pen, style);
  if (toEnd) {
    PenPut(pen, s.caps.el);
  } else {
    PenPutFilled(pen, s.caps.ech, s.caps.echPlain, end - col);
  }
}

// ---- moved blocks -----------------------------------------------------------------------

bool RowMatchesShown(const Send& s, int row, int shownRow) {
  return RowKnown(s.shown, shownRow) &&
         std::memcmp(MemRow(s, row), ShownRow(s.shown, shownRow), RowBytes) == 0;
}

// Rows first..last show what the rows next to them (dir 1: below, -1: above) showed; the row
// left at the other end (last + 1 or first - 1) takes the place given up and is not known.
void MoveShownRows(ShownScreen& shown, int first, int last, int dir) {
  auto& place = shown.place;
  int end = dir == 1 ? last + 1 : first - 1;
  std::uint8_t freed = place[static_cast<std::size_t>(dir == 1 ? first : last)];
  for (int r = dir == 1 ? first : last; r != end; r += dir) {
    int next = r + dir;
    place[static_cast<std::size_t>(r)] = place[static_cast<std::size_t>(next)];
  }
  place[static_cast<std::size_t>(end)] = freed;
  std::uint64_t block = ((std::uint64_t{1} << (last - first + 1)) - 1) << first;
  std::uint64_t moved = dir == 1 ? shown.rowKnown >> 1 : shown.rowKnown << 1;
  shown.rowKnown = (shown.rowKnown & ~block) | (moved & block);
  shown.rowKnown &= ~(std::uint64_t{1} << end);
}

// The rows a..b (dir 1: they show what a+1..b+1 showed; -1: what a-1..b-1 showed) that
// gain the most rows left alone; gain 0 when no block moved.
struct MovedBlock {
  int gain = 0, a = 0, b = 0, dir = 0;
};

bool MovedFrom(const Send& s, int rows, int row, int dir) {
  int from = row + dir;
  return from >= 0 && from < rows && RowMatchesShown(s, row, from);
}

// Only a written row can gain (the others match what they show), so only the blocks that
// hold one are looked at, from top to bottom as a look at every row would find them.
MovedBlock FindMovedBlock(const Send& s, int rows, std::uint64_t written) {
  MovedBlock best;
  for (int dir : {1, -1}) {  // 1: the contents moved up, -1: down
    int done = -1;           // the rows down to here were looked at
    for (int w = 0; w < rows; ++w) {
      if (w <= done || !(written & (std::uint64_t{1} << w)) || !MovedFrom(s, rows, w, dir)) continue;
      int a = w, b = w;
      while (a - 1 > done && MovedFrom(s, rows, a - 1, dir)) --a;
      while (b + 1 < rows && MovedFrom(s, rows, b + 1, dir)) ++b;
      int gain = 0;
      for (int r = a; r <= b; ++r) {
        if (!RowMatchesShown(s, r, r)) ++gain;
      }
      if (gain > best.gain) best = MovedBlock{gain, a, b, dir};
      done = b + 1;  // the row after a block does not belong to one
    }
  }
  return best;
}

// A block of rows moved up or down by one line (the console's line delete and insert) is
// moved on the terminal inside a scrolling region, instead of being sent again cell by cell.
// Returns the rows whose terminal rows the scroll changed (none if there was none); `matched`:
// those of them that now show what the memory holds (the block, each row found alike).
std::uint64_t ScrollMovedBlock(const Send& s, int rows, std::uint64_t written, std::uint64_t& matched) {
  const TerminalCaps& caps = s.caps;
  Pen& pen = s.pen;
  if (caps.csr.empty() || caps.ind.empty() || caps.ri.empty() || s.termCols != VideoColumns) return 0;
  MovedBlock m = FindMovedBlock(s, rows, written);
  if (m.gain < 3) return 0;
  // The line the scroll brings in is drawn anew cell by cell, so the pen's colours do not
  // matter to it, save where its last cell is never drawn.
  if (caps.am && !caps.xenl) PenReset(pen);
  PenSetAltCharset(pen, false);
  if (m.dir == 1) {  // rows a..b show what a+1..b+1 showed
    PenPutFilled(pen, caps.csr, caps.csrPlain, m.a, m.b + 1);
    pen.posKnown = false;
    PenMoveTo(pen, m.b + 1, 0);
    PenPut(pen, caps.ind);
    MoveShownRows(s.shown, m.a, m.b, 1);
  } else {  // rows a..b show what a-1..b-1 showed
    PenPutFilled(pen, caps.csr, caps.csrPlain, m.a - 1, m.b);
    pen.posKnown = false;
    PenMoveTo(pen, m.a - 1, 0);
    PenPut(pen, caps.ri);
    MoveShownRows(s.shown, m.a, m.b, -1);
  }
  PenPutFilled(pen, caps.csr, caps.csrPlain, 0, s.termRows - 1);
  pen.posKnown = false;  // setting the region homes the cursor on most terminals
  matched = ((std::uint64_t{1} << (m.b - m.a + 1)) - 1) << m.a;
  int first = m.dir == 1 ? m.a : m.a - 1, last = m.dir == 1 ? m.b + 1 : m.b;
  return ((std::uint64_t{1} << (last - first + 1)) - 1) << first;
}

// ---- rows -------------------------------------------------------------------------------

// The cells of a row that differ from what its terminal row shows (all of them when that is not
// known) are sent: a run of blanks erased whole when any of its cells differs or was written,
// any other cell drawn when it differs or was erased. Whatever the row held before, it ends
// split as its contents split it, so what was sent bit by bit matches a repaint.
void SendRow(const Send& s, int r) {
  // A known row split as its contents would be: the cells below would all be found shown.
  if (RowMatchesShown(s, r, r)) return;
  const std::uint8_t* mem = MemRow(s, r);
  std::uint8_t* shownRow = ShownRow(s.shown, r);
  Run runs[VideoColumns / 2];
  RowBits inRun;
  int runCount = FindEraseRuns(s, r, runs, inRun);
  RowBits todo{{~std::uint64_t{0}, (std::uint64_t{1} << (VideoColumns - 64)) - 1}};
  if (RowKnown(s.shown, r)) {
    RowBits same = SameCells(mem, shownRow);
    const RowBits& was = ErasedOf(s.shown, r);
    for (int w = 0; w < 2; ++w) todo.w[w] &= ~(same.w[w] & ~(was.w[w] ^ inRun.w[w]));
  }
  int run = 0;
  for (int c = NextBit(todo, 0); c < VideoColumns; c = NextBit(todo, c)) {
    if (BitAt(inRun, c)) {
      while (run + 1 < runCount && runs[run].end <= c) ++run;
      EraseRun(s, r, runs[run].from, runs[run].end);
      c = runs[run].end;
      continue;
    }
    BridgeGap(s, r, c, inRun);
    DrawCell(s, r, c);
    // The cells right after it to be drawn in its attribute only add their glyphs (short of the
    // terminal's last column, where the pen's place becomes unknown).
    Pen& pen = s.pen;
    std::uint8_t attr = mem[c * 2 + 1];
    const Style& style = s.styles[attr];
    for (++c; c < s.termCols - 1 && c < VideoColumns && pen.posKnown && pen.col == c && BitAt(todo, c) &&
              !BitAt(inRun, c) && mem[c * 2 + 1] == attr;
         ++c) {
      const Glyph& g = GlyphOf(s.caps, mem[c * 2], style);
      PenSetAltCharset(pen, g.acs);
      PenPutGlyph(pen, g);
      ++pen.col;
    }
  }
  std::memcpy(shownRow, mem, RowBytes);
  ErasedOf(s.shown, r) = inRun;
  s.shown.rowKnown |= std::uint64_t{1} << r;
}

}  // namespace

void ScreenDiffRepaintNext(ShownScreen& shown) {
  shown.repaintPending = true;
  shown.cursorKnown = false;
}

bool ScreenDiffRepaintIfDue(ShownScreen& shown, Pen& pen) {
  int mode = BiosVideoMode();
  if (mode != shown.mode || VideoRows() != shown.videoRows) shown.repaintPending = true;
  if (!shown.repaintPending) return false;
  PenClearScreen(pen);
  shown.rowKnown = 0;
  shown.sentMem = nullptr;
  shown.cursorKnown = false;
  shown.mode = mode;
  shown.videoRows = VideoRows();
  shown.repaintPending = false;
  return true;
}

void ScreenDiffSend(ShownScreen& shown, Pen& pen, const std::uint8_t* mem, int rows, int termRows,
                    int termCols, std::uint64_t written) {
  const Send s{shown, pen, *pen.caps, mem, termRows, termCols, StylesFor(shown, *pen.caps)};
  if (mem != shown.sentMem || rows != shown.sentRows || termRows != shown.sentTermRows ||
      termCols != shown.sentTermCols)
    written = VideoAllRows;
  // A row not written since the last send matches what its terminal row shows, so a block
  // moved by a scroll gains only written rows: fewer than two cannot make the three a scroll
  // needs. After a scroll the rows it moved on the terminal are looked at too, save those it
  // brought to show what they hold.
  if ((written & (written - 1)) != 0) {  // two rows or more
    std::uint64_t matched = 0;
    written |= ScrollMovedBlock(s, rows, written, matched);
    written &= ~matched;
  }
  for (int r = 0; r < rows; ++r) {
    if (written & (std::uint64_t{1} << r)) SendRow(s, r);
  }
  shown.sentMem = mem;
  shown.sentRows = rows;
  shown.sentTermRows = termRows;
  shown.sentTermCols = termCols;
}

void ScreenDiffCursor(ShownScreen& shown, Pen& pen, int rows, int viewTop) {
  int row = CursorRow() - viewTop, col = CursorColumn();
  bool want = CursorShown() && row >= 0 && row < rows && col >= 0 && col < VideoColumns;
  if (want) PenMoveTo(pen, row, col);
  if (!shown.cursorKnown || want != shown.cursorVisible) {
    PenPut(pen, want ? pen.caps->cnorm : pen.caps->civis);
    shown.cursorKnown = true;
    shown.cursorVisible = want;
  }
}
