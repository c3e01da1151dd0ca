#include "platform/terminal/glyphs.h"

#include <curses.h>
#include <climits>
#include <cstddef>
#include <cwchar>

#include "platform/dos/cp437.h"

namespace {

// The VT100 line-drawing letter nearest to a code page 437 character, 0 for none.
char AcsLetter(std::uint8_t code) {
  switch (code) {
    case 0xB3:
    case 0xBA: return 'x';
    case 0xC4:
    case 0xCD: return 'q';
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return 'l';
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8: return 'k';
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return 'm';
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE: return 'j';
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return 't';
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return 'u';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return 'w';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return 'v';
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return 'n';
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';
    case 0xDB: return '0';
    case 0x04: return '`';
    case 0x07:
    case 0xF9:
    case 0xFA: return '~';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0xF2: return 'z';
    case 0xF3: return 'y';
    case 0xE3: return '{';
    case 0x9C: return '}';
    case 0x10:
    case 0x1A: return '+';
    case 0x11:
    case 0x1B: return ',';
    case 0x18:
    case 0x1E: return '-';
    case 0x19:
    case 0x1F: return '.';
    default: return 0;
  }
}

// ASCII stand-ins for the control-range pictures and the upper half.
constexpr char AsciiLow[] = " oo****o#o#o+dd*><|!PS_|^v><L-^v";
constexpr char AsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|++++++|+++++"
    "++++-+++++++++=+"
    "+++++++++++#_||~"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof AsciiLow == 33 && sizeof AsciiHigh == 129);

char AsciiApproximation(std::uint8_t code) {
  if (code < 0x20) return AsciiLow[code];
  if (code == 0x7F) return '^';
  if (code >= 0x80) return AsciiHigh[code - 0x80];
  return static_cast<char>(code);
}

// A character the locale cannot hold: the line-drawing set where it has one, else ASCII.
void ApproximateGlyph(Glyph& g, std::uint8_t c, bool altCharset) {
  if (char letter = AcsLetter(c)) {
    chtype a = NCURSES_ACS(letter);
    if ((a & A_ALTCHARSET) && altCharset) {
      g.bytes[0] = static_cast<char>(a & A_CHARTEXT);
      g.acs = true;
      return;
    }
    if ((a & A_CHARTEXT) >= 0x20 && (a & A_CHARTEXT) < 0x7F) {
      g.bytes[0] = static_cast<char>(a & A_CHARTEXT);
      return;
    }
  }
  g.bytes[0] = AsciiApproximation(c);
}

}  // namespace

void GlyphTableBuild(GlyphTable& table, bool utf8, bool altCharset) {
  for (int code = 0; code < 256; ++code) {
    Glyph& g = table[static_cast<std::size_t>(code)];
    g = Glyph{};
    auto c = static_cast<std::uint8_t>(code);
    char32_t u = Cp437ToUnicode(c);
    if (utf8 || u < 0x80) {
      g.length = static_cast<std::uint8_t>(EncodeUtf8(u, g.bytes));
      continue;
    }
    // A single-byte locale may hold the character itself (Latin-1 has the accents).
    char mb[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t n = std::wcrtomb(mb, static_cast<wchar_t>(u), &state);
    if (n == 1) {
      g.bytes[0] = mb[0];
      continue;
    }
    ApproximateGlyph(g, c, altCharset);
  }
}
