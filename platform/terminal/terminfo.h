// What the terminal's terminfo entry says it can do, read once when the terminal is opened.
#pragma once

#include <string>

#include "platform/terminal/glyphs.h"

enum class ColourDepth { None, Eight, Sixteen };

struct TerminalCaps {
  std::string cup, hpa, cuf, cr, clear, sgr0, bold, blink, rev, smul, setaf, setab;
  std::string civis, cnorm, smacs, rmacs, smcup, rmcup, smkx, rmkx;
  std::string csr, ind, ri, el, ech;
  bool am = false, xenl = false, bce = false;
  int colors = 0;
  bool utf8 = true;  // the locale's character set
  ColourDepth colours = ColourDepth::None;
  GlyphTable glyphs{};  // built once the entry's line-drawing set is known
};

// A string capability of the current terminal without its padding marks; empty when it has none.
std::string TerminfoString(const char* name);
// A parameterised capability filled in; empty when cap is.
std::string TerminfoParam(const std::string& cap, int a);
std::string TerminfoParam(const std::string& cap, int a, int b);
// The current terminal's capabilities (its entry loaded), the locale's character set, and how
// many colours are used.
void TerminalCapsRead(TerminalCaps& caps);
