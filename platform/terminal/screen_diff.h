// What the terminal shows, cell by cell, and the changes that bring it to what the video memory
// holds: cells drawn, runs of blanks erased, a block of rows moved by one line scrolled.
// Each row is compared with what its terminal row shows on its own (after the scroll).
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos/video.h"
#include "platform/terminal/pen.h"

constexpr int ShownCells = VideoColumns * VideoMaxRows;

// One bit per cell of a row: columns 0-63 in the first word, 64-79 in the second.
struct RowBits {
  std::uint64_t w[2] = {0, 0};
};

constexpr std::array<std::uint8_t, VideoMaxRows> RowPlaces() {
  std::array<std::uint8_t, VideoMaxRows> places{};
  for (std::size_t r = 0; r < places.size(); ++r) places[r] = static_cast<std::uint8_t>(r);
  return places;
}

struct ShownScreen {
  // Per terminal cell: the character and attribute shown (laid out as in the video memory, so
  // a row compares in one go) and whether it was shown by an erase rather than written. A row
  // is known whole or not at all: only a send of the whole row makes it known, and then its
  // cells are split into erased and written ones as the send of its contents would split them.
  // A terminal row's cells and erase bits are kept in the place `place` gives it, so that a
  // scroll moves the places of the rows it moves, not their cells.
  std::array<std::uint8_t, ShownCells * 2> cells{};
  std::array<RowBits, VideoMaxRows> erased{};
  std::array<std::uint8_t, VideoMaxRows> place = RowPlaces();
  std::uint64_t rowKnown = 0;  // bit n: row n
  bool repaintPending = true;
  int mode = -1, videoRows = -1;  // the video mode and rows shown
  bool cursorKnown = false, cursorVisible = false;
  // What the last send brought the terminal to: its rows then match the memory's, so only the
  // rows written since need a look, unless the memory, rows or terminal shown changed.
  const std::uint8_t* sentMem = nullptr;
  int sentRows = -1, sentTermRows = -1, sentTermCols = -1;
  // The style of each attribute, for the video mode's kind and the colours it was made for.
  std::array<Style, 256> styles{};
  int stylesFor = -1;
  // For finding runs of blanks, per attribute: 0 when no cell of it is a blank an erase gives,
  // else its background + 2 (cells of one run share it), with bit 7 set when that depends on
  // the character: then blankChar tells whether the character shows as a space.
  std::array<std::uint8_t, 256> eraseClass{};
  std::array<bool, 256> blankChar{};
  const TerminalCaps* stylesCaps = nullptr;
};

// The next send repaints the whole screen, cursor included.
void ScreenDiffRepaintNext(ShownScreen& shown);
// Clears the terminal when a repaint is pending or the video mode or rows changed; true if so.
bool ScreenDiffRepaintIfDue(ShownScreen& shown, Pen& pen);
// Gathers in the pen what brings the terminal's first `rows` rows to show mem (rows of
// VideoColumns cells), on a terminal of termRows x termCols. `written`: the rows of mem (bit n:
// row n) written since the last send; the others are taken to hold what they held then.
void ScreenDiffSend(ShownScreen& shown, Pen& pen, const std::uint8_t* mem, int rows, int termRows,
                    int termCols, std::uint64_t written = VideoAllRows);
// The program's cursor: shown at its place when it is on one of the rows shown from viewTop.
void ScreenDiffCursor(ShownScreen& shown, Pen& pen, int rows, int viewTop);
