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
    for (std::size_t a = 0; a < 256; ++a) {
      Style s = StyleOf(static_cast<std::uint8_t>(a), caps.colours);
      shown.styles[a] = s;
      bool erases = !s.reverse && !s.underline && (caps.bce || s.bg < 0);
      shown.blankAttr[a] = static_cast<std::uint8_t>((erases ? 1 : 0) | (s.hidden ? 2 : 0));
      const Glyph& g = caps.glyphs[a];
      shown.blankChar[a] = g.length == 1 && g.bytes[0] == ' ' && !g.acs;
    }
    shown.stylesFor = key;
    shown.stylesCaps = &caps;
  }
  return shown.styles;
}

std::uint8_t CharAt(const Send& s, int row, int col) { return s.mem[(row * VideoColumns + col) * 2]; }
std::uint8_t AttrAt(const Send& s, int row, int col) { return s.mem[(row * VideoColumns + col) * 2 + 1]; }

Style StyleAt(const Send& s, int row, int col) { return s.styles[AttrAt(s, row, col)]; }

const Glyph& GlyphOf(const TerminalCaps& caps, std::uint8_t ch, const Style& s) {
  return s.hidden ? caps.glyphs[' '] : caps.glyphs[ch];
}

constexpr std::size_t RowBytes = VideoColumns * 2;

const std::uint8_t* MemRow(const Send& s, int row) {
  return s.mem + static_cast<std::size_t>(row) * RowBytes;
}
std::uint8_t* ShownRow(ShownScreen& shown, int row) {
  return shown.cells.data() + static_cast<std::size_t>(row) * RowBytes;
}

void Remember(const Send& s, int row, int col, bool erased) {
  int i = row * VideoColumns + col;
  s.shown.cells[static_cast<std::size_t>(i) * 2] = CharAt(s, row, col);
  s.shown.cells[static_cast<std::size_t>(i) * 2 + 1] = AttrAt(s, row, col);
  s.shown.erased[static_cast<std::size_t>(i)] = erased;
}

void DrawCell(const Send& s, int row, int col) {
  Pen& pen = s.pen;
  // A terminal that scrolls when its last cell is written does not get that cell.
  if (s.caps.am && !s.caps.xenl && row == s.termRows - 1 && col == s.termCols - 1) return;
  PenMoveTo(pen, row, col);
  Style style = StyleAt(s, row, col);
  PenSetStyle(pen, style);
  const Glyph& g = GlyphOf(s.caps, CharAt(s, row, col), style);
  PenSetAltCharset(pen, g.acs);
  PenPutGlyph(pen, g);
  ++pen.col;
  if (pen.col >= s.termCols) pen.posKnown = false;  // the wrap state differs between terminals
}

// Re-sending a few unchanged cells in the pen's style is cheaper than a cursor move.
bool BridgeGap(const Send& s, int row, int col) {
  Pen& pen = s.pen;
  if (!pen.posKnown || !pen.styleKnown || pen.row != row || col <= pen.col) return false;
  if (col - pen.col > 8) return false;
  std::size_t cost = 0;
  for (int c = pen.col; c < col; ++c) {
    Style style = StyleAt(s, row, c);
    if (!(style == pen.style) || s.shown.erased[row * VideoColumns + c]) return false;
    const Glyph& g = GlyphOf(s.caps, CharAt(s, row, c), style);
    if (!s.caps.utf8 && !s.caps.smacs.empty() && (g.acs ? 1 : 0) != pen.acs) return false;
    cost += g.length;
  }
  if (cost >= PenMoveString(pen, row, col).size()) return false;
  for (int c = pen.col; c < col; ++c) PenPutGlyph(pen, GlyphOf(s.caps, CharAt(s, row, c), pen.style));
  pen.col = col;
  return true;
}

// A blank the terminal's erase gives too: a space on a background it erases with (its own
// with back colour erase, else only the default), neither reversed nor underlined.
bool Erasable(const Send& s, int row, int col) {
  std::uint8_t how = s.shown.blankAttr[AttrAt(s, row, col)];
  return (how & 1) != 0 && s.shown.blankChar[(how & 2) != 0 ? ' ' : CharAt(s, row, col)];
}

bool ErasesToEnd(const Send& s, int end) {
  return end == VideoColumns && s.termCols == VideoColumns && !s.caps.el.empty();
}

// At each run's first cell, one past its last cell; 0 elsewhere.
void FindEraseRuns(const Send& s, int row, std::array<std::uint8_t, VideoColumns>& runEnd) {
  runEnd.fill(0);
  if (s.caps.ech.empty() && s.caps.el.empty()) return;
  for (int c = 0; c < VideoColumns;) {
    if (!Erasable(s, row, c)) {
      ++c;
      continue;
    }
    int bg = s.styles[AttrAt(s, row, c)].bg;
    int end = c + 1;
    while (end < VideoColumns && Erasable(s, row, end) && s.styles[AttrAt(s, row, end)].bg == bg) ++end;
    bool toEnd = ErasesToEnd(s, end);
    if ((toEnd && end - c >= EraseToEndMin) || (!s.caps.ech.empty() && end - c >= EraseRunMin))
      runEnd[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(end);
    c = end;
  }
}

// While its row is sent, a cell not reached yet is known if the row was known before.
bool ShownAs(const Send& s, int row, int col, bool erased) {
  int i = row * VideoColumns + col;
  const std::uint8_t* cell = s.shown.cells.data() + static_cast<std::size_t>(i) * 2;
  return s.shown.rowKnown[static_cast<std::size_t>(row)] &&
         s.shown.erased[static_cast<std::size_t>(i)] == erased && cell[0] == CharAt(s, row, col) &&
         cell[1] == AttrAt(s, row, col);
}

void EraseRun(const Send& s, int row, int col, int end) {
  Pen& pen = s.pen;
  bool toEnd = ErasesToEnd(s, end);
  PenMoveTo(pen, row, col);
  // The background is what the erase takes from the pen; the rest of the pen may stay.
  Style first = StyleAt(s, row, col);
  Style style = pen.styleKnown ? pen.style : first;
  style.bg = first.bg;
  if (style.reverse || style.underline) style = first;
  PenSetStyle(pen, style);
  PenPut(pen, toEnd ? s.caps.el : TerminfoParam(s.caps.ech, end - col));
  for (int c = col; c < end; ++c) Remember(s, row, c, true);
}

// ---- moved blocks -----------------------------------------------------------------------

bool RowMatchesShown(const Send& s, int row, int shownRow) {
  return s.shown.rowKnown[static_cast<std::size_t>(shownRow)] &&
         std::memcmp(MemRow(s, row), ShownRow(s.shown, shownRow), RowBytes) == 0;
}

void ShiftShownRows(ShownScreen& shown, int from, int to) {  // shown row `to` takes what row `from` showed
  std::memcpy(ShownRow(shown, to), ShownRow(shown, from), RowBytes);
  std::memcpy(shown.erased.data() + to * VideoColumns, shown.erased.data() + from * VideoColumns,
              VideoColumns);
  shown.rowKnown[static_cast<std::size_t>(to)] = shown.rowKnown[static_cast<std::size_t>(from)];
}

void ForgetShownRow(ShownScreen& shown, int row) { shown.rowKnown[static_cast<std::size_t>(row)] = false; }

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
// Returns the rows whose terminal rows the scroll changed (none if there was none).
std::uint64_t ScrollMovedBlock(const Send& s, int rows, std::uint64_t written) {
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
    PenPut(pen, TerminfoParam(caps.csr, m.a, m.b + 1));
    pen.posKnown = false;
    PenMoveTo(pen, m.b + 1, 0);
    PenPut(pen, caps.ind);
    for (int r = m.a; r <= m.b; ++r) ShiftShownRows(s.shown, r + 1, r);
    ForgetShownRow(s.shown, m.b + 1);
  } else {  // rows a..b show what a-1..b-1 showed
    PenPut(pen, TerminfoParam(caps.csr, m.a - 1, m.b));
    pen.posKnown = false;
    PenMoveTo(pen, m.a - 1, 0);
    PenPut(pen, caps.ri);
    for (int r = m.b; r >= m.a; --r) ShiftShownRows(s.shown, r - 1, r);
    ForgetShownRow(s.shown, m.a - 1);
  }
  PenPut(pen, TerminfoParam(caps.csr, 0, s.termRows - 1));
  pen.posKnown = false;  // setting the region homes the cursor on most terminals
  int first = m.dir == 1 ? m.a : m.a - 1, last = m.dir == 1 ? m.b + 1 : m.b;
  return ((std::uint64_t{1} << (last - first + 1)) - 1) << first;
}

// ---- rows -------------------------------------------------------------------------------

void SendRow(const Send& s, int r) {
  // A known row split as its contents would be: the cells below would all be found shown.
  if (RowMatchesShown(s, r, r)) return;
  std::array<std::uint8_t, VideoColumns> runEnd{};
  FindEraseRuns(s, r, runEnd);
  for (int c = 0; c < VideoColumns; ++c) {
    if (int end = runEnd[static_cast<std::size_t>(c)]) {
      bool same = true;
      for (int e = c; e < end && same; ++e) same = ShownAs(s, r, e, true);
      if (!same) EraseRun(s, r, c, end);
      c = end - 1;
      continue;
    }
    if (ShownAs(s, r, c, false)) continue;
    BridgeGap(s, r, c);
    DrawCell(s, r, c);
    Remember(s, r, c, false);
  }
  s.shown.rowKnown[static_cast<std::size_t>(r)] = true;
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
  shown.rowKnown.fill(false);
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
  // needs. After a scroll the rows it moved on the terminal are looked at too.
  if ((written & (written - 1)) != 0) written |= ScrollMovedBlock(s, rows, written);  // two rows or more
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
