// How each code page 437 character is sent to the terminal: as UTF-8, as a character of a
// single-byte locale, from the terminal's line-drawing set, or as an ASCII stand-in.
#pragma once

#include <array>
#include <cstdint>

struct Glyph {
  char bytes[4] = {' '};
  std::uint8_t length = 1;
  bool acs = false;  // a letter of the alternate character set
};

using GlyphTable = std::array<Glyph, 256>;

// altCharset: the terminal can switch to its line-drawing set. Needs its terminfo entry loaded
// (the letters of that set) and the locale in force.
void GlyphTableBuild(GlyphTable& table, bool utf8, bool altCharset);
