#include "platform/terminal/glyphs.h"

#include <curses.h>
#include <climits>
#include <cstddef>
#include <cwchar>

#include "platform/dos/cp437.h"

namespace {

// The VT100 line-drawing letters and the code page 437 characters each stands for.
struct AcsGroup {
  const char* codes;
  char letter;
};
constexpr AcsGroup AcsGroups[] = {
    {"\xB3\xBA", 'x'},
    {"\xC4\xCD", 'q'},
    {"\xDA\xC9\xD5\xD6", 'l'},
    {"\xBF\xBB\xB7\xB8", 'k'},
    {"\xC0\xC8\xD3\xD4", 'm'},
    {"\xD9\xBC\xBD\xBE", 'j'},
    {"\xC3\xCC\xC6\xC7", 't'},
    {"\xB4\xB9\xB5\xB6", 'u'},
    {"\xC2\xCB\xD1\xD2", 'w'},
    {"\xC1\xCA\xCF\xD0", 'v'},
    {"\xC5\xCE\xD7\xD8", 'n'},
    {"\xB0\xB1\xB2", 'a'},
    {"\x04", '`'},
    {"\x07\xF9\xFA", '~'},
    {"\xF8", 'f'},
    {"\xF1", 'g'},
    {"\xF2", 'z'},
    {"\xF3", 'y'},
    {"\xE3", '{'},
    {"\x9C", '}'},
    // No arrows and no solid block: the VT100 set has none, and the letters terminfo may map
    // to them ('+' ',' '-' '.' '0') show as themselves on the terminals that mimic it.
};

// The VT100 line-drawing letter nearest to a code page 437 character, 0 for none.
char AcsLetter(std::uint8_t code) {
  for (const AcsGroup& g : AcsGroups) {
    for (const char* c = g.codes; *c; ++c) {
      if (static_cast<std::uint8_t>(*c) == code) return g.letter;
    }
  }
  return 0;
}

// ASCII stand-ins for the control-range pictures and the upper half: arrows as ^ v < >, box
// corners as . and ' (so that a frame reads .--. above '--' and Enter's sign as <-').
constexpr char AsciiLow[] = " oo****o#o#o+dd*><|!PS_|^v><L-^v";
constexpr char AsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|+++..+|.''\'."
    "'+++-+++'.+++=++"
    "+++''..++'.#_||~"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof AsciiLow == 33 && sizeof AsciiHigh == 129);

char AsciiApproximation(std::uint8_t code) {
  if (code < 0x20) return AsciiLow[code];
  if (code == 0x7F) return '^';
  if (code >= 0x80) return AsciiHigh[code - 0x80];
  return static_cast<char>(code);
}

// What the terminal's line-drawing set sends for a VT100 letter, as its acsc pairs say (the
// last pair of a letter counts, as in curses' table); 0 when it has none.
char AcsCharacter(char letter) {
  const char* pairs = tigetstr("acsc");
  if (pairs == nullptr || pairs == reinterpret_cast<char*>(-1)) return 0;
  char sent = 0;
  for (std::size_t i = 0; pairs[i] != 0 && pairs[i + 1] != 0; i += 2)
    if (pairs[i] == letter) sent = pairs[i + 1];
  return sent;
}

// A character the locale cannot hold: the line-drawing set where the terminal has it, else
// our own ASCII stand-in (curses' fallbacks would make every corner a '+').
void ApproximateGlyph(Glyph& g, std::uint8_t c, bool altCharset) {
  if (char letter = AcsLetter(c); letter != 0 && altCharset) {
    if (char sent = AcsCharacter(letter); sent != 0) {
      g.bytes[0] = sent;
      g.acs = true;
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
