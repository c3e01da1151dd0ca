// snap2png's readers: the snapshot's JSON and the PSF console fonts. Byte 0 chooses: even, the
// rest is a snapshot's JSON text; odd, a font file's bytes. Checks: an accepted snapshot has
// its rows between 1 and 50, and written back as JSON it reads again to the same screen (the
// same characters, attributes, mode, rows and cursor); a refused one says why. An accepted
// font holds whole glyphs of the size it states, maps code points only to glyphs it holds,
// and its pixels are the file's bits (none outside a glyph); a refused one says why.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/snap2png/psf_font.h"
#include "tools/snap2png/snapshot_read.h"

namespace {

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Write(const ScreenSnapshot& s) {
  std::string text = "[", attr = "[";
  for (int r = 0; r < SnapRows; ++r) {
    std::string t, a;
    for (const SnapCell& cell : s.cells[r]) {
      t += Utf8(cell.ch);
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", cell.attr);
      a += buf;
    }
    text += (r ? "," : "") + JsonString(t);
    attr += (r ? "," : "") + JsonString(a);
  }
  return "{\"mode\":" + std::to_string(s.mode) + ",\"rows\":" + std::to_string(s.rows) + ",\"text\":" + text +
         "],\"attr\":" + attr + "],\"cursor\":{\"col\":" + std::to_string(s.cursorCol) +
         ",\"row\":" + std::to_string(s.cursorRow) + ",\"visible\":" + (s.cursorVisible ? "true" : "false") +
         "}}";
}

bool Same(const ScreenSnapshot& a, const ScreenSnapshot& b) {
  if (a.mode != b.mode || a.rows != b.rows || a.cursorCol != b.cursorCol || a.cursorRow != b.cursorRow ||
      a.cursorVisible != b.cursorVisible)
    return false;
  for (int r = 0; r < SnapRows; ++r) {
    for (int c = 0; c < SnapColumns; ++c) {
      if (a.cells[r][c].ch != b.cells[r][c].ch || a.cells[r][c].attr != b.cells[r][c].attr) return false;
    }
  }
  return true;
}

void CheckSnapshot(const std::string& json) {
  ScreenSnapshot s;
  std::string error;
  if (!ParseSnapshotJson(json, s, error)) {
    if (error.empty()) std::abort();
    return;
  }
  if (s.rows < 1 || s.rows > SnapRows) std::abort();
  ScreenSnapshot again;
  if (!ParseSnapshotJson(Write(s), again, error) || !Same(s, again)) std::abort();
}

std::string FontPath;

void CheckFont(const std::string& bytes) {
  if (FontPath.empty()) {
    char tmpl[] = "/tmp/kxfuzz.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    FontPath = tmpl;
    std::atexit([] { unlink(FontPath.c_str()); });
  }
  std::ofstream(FontPath, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<long>(bytes.size()));
  PsfFont font;
  std::string error;
  if (!LoadPsfFont(FontPath, font, error)) {
    if (error.empty()) std::abort();
    return;
  }
  if (font.width < 1 || font.height < 1 || font.bytesPerRow != (font.width + 7) / 8) std::abort();
  std::size_t glyphBytes = static_cast<std::size_t>(font.bytesPerRow * font.height);
  if (font.bitmaps.empty() || font.bitmaps.size() % glyphBytes != 0 || font.glyphOf.empty()) std::abort();
  auto glyphs = static_cast<int>(font.bitmaps.size() / glyphBytes);
  // A plain PSF1 file: the bitmaps start at byte 4; PSF2: at the header size it states.
  bool psf1 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x36 &&
              static_cast<unsigned char>(bytes[1]) == 0x04;
  std::size_t start = 4;
  if (!psf1 && bytes.size() >= 12) {
    start = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8 |
            static_cast<std::size_t>(static_cast<unsigned char>(bytes[10])) << 16 |
            static_cast<std::size_t>(static_cast<unsigned char>(bytes[11])) << 24;
  }
  bool plain = bytes.size() >= 2 && !(static_cast<unsigned char>(bytes[0]) == 0x1F &&
                                      static_cast<unsigned char>(bytes[1]) == 0x8B);
  for (const auto& [ch, glyph] : font.glyphOf) {
    if (glyph < 0 || glyph >= glyphs) std::abort();
  }
  int glyph = font.glyphOf.begin()->second;
  for (int y = -1; y <= font.height; ++y) {
    for (int x = -1; x <= font.width; ++x) {
      bool pixel = GlyphPixel(font, glyph, x, y);
      bool inside = x >= 0 && y >= 0 && x < font.width && y < font.height;
      if (!inside) {
        if (pixel) std::abort();
        continue;
      }
      if (!plain) continue;
      std::size_t at = start + static_cast<std::size_t>(glyph) * glyphBytes +
                       static_cast<std::size_t>(y * font.bytesPerRow + x / 8);
      if (at >= bytes.size() || pixel != (((static_cast<unsigned char>(bytes[at]) >> (7 - x % 8)) & 1) != 0))
        std::abort();
    }
  }
  if (GlyphPixel(font, glyphs, 0, 0) || GlyphPixel(font, -1, 0, 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    CheckSnapshot(rest);
  } else {
    CheckFont(rest);
  }
  return 0;
}
