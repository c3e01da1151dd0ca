// Linux console fonts (PSF1 and PSF2, plain or gzip-compressed) with their Unicode tables.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct PsfFont {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;                        // (width + 7) / 8
  std::vector<std::uint8_t> bitmaps;          // glyph after glyph, rows top down, MSB leftmost
  std::unordered_map<char32_t, int> glyphOf;  // from the font's Unicode table
};

bool LoadPsfFont(const std::string& path, PsfFont& out, std::string& error);
// The glyph's pixel at (x, y), or false outside it.
bool GlyphPixel(const PsfFont& font, int glyph, int x, int y);
