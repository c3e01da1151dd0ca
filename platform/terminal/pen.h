// The terminal's pen: where its cursor is, which attributes (SGR) and character set are on,
// and the bytes gathered to go out. Each change is sent the shortest way from what is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/terminfo.h"

// How an attribute looks on this terminal (colours as terminal colour numbers, -1 default).
struct Style {
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false, hidden = false;
  bool operator==(const Style&) const = default;
};

// The attribute in the current video mode (mode 7: the monochrome adapter's meanings).
Style StyleOf(std::uint8_t attr, ColourDepth colours);

struct Pen {
  const TerminalCaps* caps = nullptr;  // of the terminal written to
  int fd = -1;
  std::string out;  // gathered since the last PenSend
  bool posKnown = false;
  int row = 0, col = 0;
  bool styleKnown = false;
  Style style;
  int acs = -1;  // the alternate character set: 1 on, 0 off, -1 unknown
};

void PenPut(Pen& pen, const std::string& s);
void PenPutGlyph(Pen& pen, const Glyph& g);
// Writes what was gathered to the terminal.
void PenSend(Pen& pen);
// After something else wrote to the terminal: nothing about the pen is known.
void PenForget(Pen& pen);
// Attributes off (sgr0).
void PenReset(Pen& pen);
void PenSetStyle(Pen& pen, const Style& s);
void PenSetAltCharset(Pen& pen, bool on);
// The shortest sequence from the pen to (row, col), and the move itself.
std::string PenMoveString(const Pen& pen, int row, int col);
void PenMoveTo(Pen& pen, int row, int col);
// Attributes and character set off, the screen cleared, the cursor home.
void PenClearScreen(Pen& pen);

// Bytes written to terminals so far, by every pen.
std::uint64_t PenBytesSent();
