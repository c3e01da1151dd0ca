/*
 * Loads a console font into memory and turns it into glyph bitmaps and a map from code points to
 * glyph numbers. LoadPsfFont reads the whole file, chooses the PSF1 or PSF2 loader by its magic
 * bytes, and refuses a font that maps no character. Each loader sets the cell size, has
 * TakeBitmaps check and copy the glyphs, and then reads the Unicode table behind them. GlyphPixel
 * later picks single bits out of the result.
 */
#include "tools/snap2png/psf_font.h"

#include <zlib.h>

#include <string_view>

#include "platform/dos/utf8.h"

namespace {

constexpr std::uint8_t Psf1Magic0 = 0x36, Psf1Magic1 = 0x04;
constexpr std::uint8_t Psf1Mode512 = 0x01, Psf1ModeHasTab = 0x02, Psf1ModeSeq = 0x04;
constexpr std::uint32_t Psf2Magic = 0x864AB572;
constexpr std::uint32_t Psf2HasUnicodeTable = 0x01;
// Caps the unpacked size at 16 MiB, since a small gzip file can expand enormously.
constexpr std::size_t MaxFontBytes = 16u << 20;

// gzread passes plain files through unchanged, so one reader serves .psf and .psf.gz.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  out.clear();
  std::uint8_t buf[65536];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > MaxFontBytes) break;
  }
  // Only a clean end of file leaves n at 0: a read error makes it negative, and stopping at the
  // size cap leaves it positive.
  bool ok = n == 0;
  gzclose(f);
  if (!ok) error = "cannot read " + path + (out.size() > MaxFontBytes ? " (too large for a font)" : "");
  return ok;
}

// Builds the value byte by byte, so the host's byte order does not matter. The caller must make
// sure that four bytes exist at that offset.
std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

std::uint16_t Le16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// The first glyph listed for a code point wins.
void Map(PsfFont& font, char32_t ch, int glyph) { font.glyphOf.emplace(ch, glyph); }

// PSF1 table: per glyph, 16-bit code points, FFFE starting sequences (skipped), FFFF ending it.
void ReadPsf1Table(const std::vector<std::uint8_t>& d, std::size_t at, int glyphs, PsfFont& font) {
  // A table that ends early is not an error; the glyphs mapped until then are kept.
  for (int g = 0; g < glyphs && at + 2 <= d.size(); ++g) {
    // Once a sequence starts, the rest of this glyph's entry is skipped, so single code points
    // count only before the first sequence.
    bool inSequence = false;
    while (at + 2 <= d.size()) {
      std::uint16_t v = Le16(d, at);
      at += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE)
        inSequence = true;
      else if (!inSequence)
        Map(font, v, g);
    }
  }
}

// PSF2 table: per glyph, UTF-8 code points, FE starting sequences (skipped), FF ending it.
void ReadPsf2Table(const std::vector<std::uint8_t>& d, std::size_t at, int glyphs, PsfFont& font) {
  std::string_view bytes(reinterpret_cast<const char*>(d.data()), d.size());
  for (int g = 0; g < glyphs && at < d.size(); ++g) {
    bool inSequence = false;
    while (at < d.size()) {
      std::uint8_t b = d[at];
      // FF and FE never occur in UTF-8, so both markers can be tested before decoding.
      if (b == 0xFF) {
        ++at;
        break;
      }
      if (b == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      char32_t ch = 0;
      // Nothing else moves the position on when decoding succeeds, so the loop relies on
      // DecodeUtf8 to advance it.
      if (!DecodeUtf8(bytes, at, ch)) {
        ++at;  // a broken byte costs only itself
        continue;
      }
      if (!inSequence) Map(font, ch, g);
    }
  }
}

bool TakeBitmaps(const std::vector<std::uint8_t>& d, std::size_t at, int glyphs, std::size_t glyphBytes,
                 PsfFont& font) {
  std::size_t total = static_cast<std::size_t>(glyphs) * glyphBytes;
  // The first test keeps the unsigned subtraction from wrapping when the offset, which PSF2 takes
  // from the file, lies beyond the end.
  if (at > d.size() || d.size() - at < total) return false;
  font.bitmaps.assign(d.begin() + static_cast<std::ptrdiff_t>(at),
                      d.begin() + static_cast<std::ptrdiff_t>(at + total));
  return true;
}

// Needs the four header bytes, whose presence LoadPsfFont has checked. Width is always 8, so a
// glyph takes one byte per row: 256 glyphs of height 16 fill 4096 bytes, and the table starts at
// 4100.
bool LoadPsf1(const std::vector<std::uint8_t>& d, PsfFont& font, std::string& error) {
  std::uint8_t mode = d[2];
  int glyphs = (mode & Psf1Mode512) ? 512 : 256;
  font.width = 8;
  font.height = d[3];
  font.bytesPerRow = 1;
  if (font.height == 0 || !TakeBitmaps(d, 4, glyphs, font.height, font)) {
    error = "PSF1 font is cut short";
    return false;
  }
  if (mode & (Psf1ModeHasTab | Psf1ModeSeq))
    ReadPsf1Table(d, 4 + static_cast<std::size_t>(glyphs) * font.height, glyphs, font);
  return true;
}

bool LoadPsf2(const std::vector<std::uint8_t>& d, PsfFont& font, std::string& error) {
  if (d.size() < 32) {
    error = "PSF2 header is cut short";
    return false;
  }
  std::uint32_t headerSize = Le32(d, 8), flags = Le32(d, 12), glyphs = Le32(d, 16), glyphBytes = Le32(d, 20);
  std::uint32_t height = Le32(d, 24), width = Le32(d, 28);
  // These limits make the later casts to int fit and keep the size products small. Rows are padded
  // to whole bytes: a 12 x 24 glyph needs 2 * 24 = 48 bytes, and the header must agree.
  if (width == 0 || width > 64 || height == 0 || height > 64 || glyphs == 0 || glyphs > 65536 ||
      glyphBytes != (width + 7) / 8 * height) {
    error = "PSF2 header is not sensible";
    return false;
  }
  font.width = static_cast<int>(width);
  font.height = static_cast<int>(height);
  font.bytesPerRow = static_cast<int>((width + 7) / 8);
  // Glyphs start where the header says it ends, so a header longer than the 32 bytes read here is
  // skipped over.
  if (!TakeBitmaps(d, headerSize, static_cast<int>(glyphs), glyphBytes, font)) {
    error = "PSF2 font is cut short";
    return false;
  }
  if (flags & Psf2HasUnicodeTable)
    ReadPsf2Table(d, headerSize + static_cast<std::size_t>(glyphs) * glyphBytes, static_cast<int>(glyphs),
                  font);
  return true;
}

}  // namespace

bool LoadPsfFont(const std::string& path, PsfFont& out, std::string& error) {
  std::vector<std::uint8_t> d;
  if (!ReadWhole(path, d, error)) return false;
  out = PsfFont{};
  bool ok = false;
  // Four bytes are needed for either test and for the PSF1 header fields.
  if (d.size() >= 4 && d[0] == Psf1Magic0 && d[1] == Psf1Magic1) {
    ok = LoadPsf1(d, out, error);
  } else if (d.size() >= 4 && Le32(d, 0) == Psf2Magic) {
    ok = LoadPsf2(d, out, error);
  } else {
    error = "not a PSF font";
  }
  if (!ok)
    error = path + ": " + error;
  else if (out.glyphOf.empty()) {
    // Drawing finds glyphs only through this map, so a font without entries could never supply
    // one.
    error = path + ": the font has no Unicode table";
    ok = false;
  }
  return ok;
}

bool GlyphPixel(const PsfFont& font, int glyph, int x, int y) {
  if (x < 0 || y < 0 || x >= font.width || y >= font.height) return false;
  std::size_t glyphBytes = static_cast<std::size_t>(font.bytesPerRow) * static_cast<std::size_t>(font.height);
  std::size_t at =
      static_cast<std::size_t>(glyph) * glyphBytes + static_cast<std::size_t>(y * font.bytesPerRow + x / 8);
  // A negative glyph has wrapped to a huge offset above, but nothing is read before this test.
  if (glyph < 0 || at >= font.bitmaps.size()) return false;
  // The top bit is the leftmost pixel: x = 10 is in the row's second byte, shifted right by 7 - 2
  // = 5.
  return (font.bitmaps[at] >> (7 - x % 8)) & 1;
}
