// The terminal's pen: where its cursor is, which attributes (SGR) and character set are on,
// and the bytes gathered to go out. Each change is sent the shortest way from what is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/terminal/terminfo.h"

// How an attribute looks on this terminal (colours as terminal colour numbers 0-15, -1 default).
// Eight bytes with no padding, so that a style compares, and is kept under, as one word.
struct Style {
  std::int8_t fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false, hidden = false;
  std::uint8_t unused = 0;
  bool operator==(const Style& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(Style) == 8);

// The attribute in the current video mode (mode 7: the monochrome adapter's meanings).
Style StyleOf(std::uint8_t attr, ColourDepth colours);

// A piece of a change of style, as this terminal's capability gives it: the parameters of a
// plain select graphic rendition (joined with the others of one change into one sequence), or
// a sequence that goes out on its own.
struct SgrPiece {
  bool made = false, plain = false;
  std::uint8_t length = 0;
  char text[30];
};

// A move or a change of style as it went out before, kept under what it depends on alone (the
// place and where the pen was on its row; the styles before and after), so that the few that
// a screen's changes make again and again are neither chosen nor filled in again.
struct KeptMove {
  std::uint32_t key = 0;  // 0: an empty slot
  std::uint8_t length = 0;
  char text[11];
};
struct KeptStyle {
  std::uint64_t from = 0, to = 0;  // the styles as words (from all ones: the pen's unknown)
  bool used = false;
  std::uint8_t length = 0;
  bool reset = false;  // the change began with sgr0 (which may end the line-drawing set too)
  char text[26];
};

// The pieces made once for the terminal (the colours at their first use), so that a change of
// style neither fills a capability in nor looks at its form again.
struct PenPieces {
  bool made = false;
  bool coloursKept = false;  // filling setaf and setab in gives the same text each time
  bool movesPlain = false;   // cup, hpa and cuf are all of the plain form (or absent)
  SgrPiece bold, blink, rev, smul;
  SgrPiece fg[16], bg[16];
  KeptMove moves[64];
  KeptStyle styles[32];
};

struct Pen {
  const TerminalCaps* caps = nullptr;  // of the terminal written to
  int fd = -1;
  // The bytes gathered since the last PenSend: the first `gathered` of `buffer`, which keeps its
  // size, so that the many small pieces of a send are copied in without a string's bookkeeping.
  std::string buffer;
  std::size_t gathered = 0;
  bool posKnown = false;
  int row = 0, col = 0;
  bool styleKnown = false;
  Style style;
  int acs = -1;  // the alternate character set: 1 on, 0 off, -1 unknown
  PenPieces pieces;
};

// Room for n more bytes at the end of what was gathered; the caller adds what it wrote there.
void PenMakeRoom(Pen& pen, std::size_t n);
inline char* PenSpace(Pen& pen, std::size_t n) {
  if (pen.gathered + n > pen.buffer.size()) PenMakeRoom(pen, n);
  return pen.buffer.data() + pen.gathered;
}
inline void PenPut(Pen& pen, const char* s, std::size_t n) {
  std::memcpy(PenSpace(pen, n), s, n);
  pen.gathered += n;
}
inline void PenPut(Pen& pen, const std::string& s) { PenPut(pen, s.data(), s.size()); }
inline void PenPutGlyph(Pen& pen, const Glyph& g) {
  std::memcpy(PenSpace(pen, sizeof g.bytes), g.bytes, sizeof g.bytes);
  pen.gathered += g.length;
}
// A parameterised capability filled in (as TerminfoParam fills it), from its plain form where
// it has one.
void PenPutFilled(Pen& pen, const std::string& cap, const PlainCap& plain, int a);
void PenPutFilled(Pen& pen, const std::string& cap, const PlainCap& plain, int a, int b);
// Whether anything was gathered since the last PenSend.
inline bool PenGathered(const Pen& pen) { return pen.gathered != 0; }
// Writes what was gathered to the terminal.
void PenSend(Pen& pen);
// After something else wrote to the terminal: nothing about the pen is known.
void PenForget(Pen& pen);
// Attributes off (sgr0).
void PenReset(Pen& pen);
void PenSetStyle(Pen& pen, const Style& s);
// The line-drawing set on or off, where the terminal switches it (in UTF-8 it never does).
void PenSwitchCharset(Pen& pen, bool on);
inline void PenSetAltCharset(Pen& pen, bool on) {
  if (pen.caps->utf8 || pen.caps->smacs.empty() || pen.acs == (on ? 1 : 0)) return;
  PenSwitchCharset(pen, on);
}
// The length of the shortest sequence from the pen to (row, col), and the move itself.
std::size_t PenMoveLength(Pen& pen, int row, int col);
void PenMoveTo(Pen& pen, int row, int col);
// Attributes and character set off, the screen cleared, the cursor home.
void PenClearScreen(Pen& pen);

// Bytes written to terminals so far, by every pen.
std::uint64_t PenBytesSent();
