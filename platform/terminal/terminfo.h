// What the terminal's terminfo entry says it can do, read once when the terminal is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/glyphs.h"

enum class ColourDepth { None, Eight, Sixteen };

// A parameterised capability of the plain form most terminals give their moves and counts
// ("\E[%i%p1%d;%p2%dH": text, %%, %i and parameters printed in decimal), taken apart once so
// that each use fills it in, or tells its length, without reading it again. Not usable for any
// other form (or an empty capability): those are filled in by TerminfoParam.
struct PlainCap {
  struct Piece {
    std::uint8_t at = 0, length = 0;  // text: its place in `text`
    std::int8_t param = -1;           // else the parameter (0 or 1) printed here
    std::uint8_t plus = 0;            // what the %i before it add to the parameter
  };
  bool usable = false;
  std::uint8_t count = 0;
  std::uint8_t textLength = 0;  // of all its text pieces
  std::uint8_t paramCount = 0;  // its parameter pieces, also listed in `params` for the length
  Piece pieces[10];
  Piece params[4];
  char text[40];
};

// The most a plain capability filled in can take: its text and four parameters of 11 characters.
constexpr std::size_t PlainMaxLength = sizeof PlainCap{}.text + 4 * 11;

struct TerminalCaps {
  std::string cup, hpa, cuf, cr, clear, sgr0, bold, blink, rev, smul, setaf, setab;
  std::string civis, cnorm, smacs, rmacs, smcup, rmcup, smkx, rmkx;
  std::string csr, ind, ri, el, ech;
  bool am = false, xenl = false, bce = false;
  int colors = 0;
  bool utf8 = true;  // the locale's character set
  ColourDepth colours = ColourDepth::None;
  GlyphTable glyphs{};  // built once the entry's line-drawing set is known
  PlainCap cupPlain, hpaPlain, cufPlain, echPlain, csrPlain;  // taken apart, where they are plain
};

// A string capability of the current terminal without its padding marks; empty when it has none.
std::string TerminfoString(const char* name);
// A parameterised capability filled in; empty when cap is.
std::string TerminfoParam(const std::string& cap, int a);
std::string TerminfoParam(const std::string& cap, int a, int b);
// Whether filling cap in gives the same text every time for the same parameters (it keeps no
// static variables from one use to the next), so that its filled-in forms may be kept.
bool TerminfoParamKeepable(const std::string& cap);
// cap taken apart when it is of the plain form; not usable otherwise.
PlainCap TerminfoPlain(const std::string& cap);
// What TerminfoParam(cap, a, b) gives for a usable plain cap: its length, and the text written
// at `to` (room for PlainMaxLength), returning its length.
std::size_t PlainLength(const PlainCap& cap, int a, int b);
std::size_t PlainFill(const PlainCap& cap, int a, int b, char* to);
// The current terminal's capabilities (its entry loaded), the locale's character set, and how
// many colours are used.
void TerminalCapsRead(TerminalCaps& caps);
