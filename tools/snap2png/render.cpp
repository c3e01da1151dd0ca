#include "tools/snap2png/render.h"

#include <utility>

namespace {

// Console fonts often carry the solid triangles only under their other names.
constexpr std::pair<char32_t, char32_t> LookAlikes[] = {
    {U'\u25BA', U'\u25B6'},  // ► as ▶
    {U'\u25C4', U'\u25C0'},  // ◄ as ◀
};

bool FindIn(const std::vector<PsfFont>& fonts, char32_t ch, int& font, int& glyph) {
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    auto it = fonts[f].glyphOf.find(ch);
    if (it == fonts[f].glyphOf.end()) continue;
    font = static_cast<int>(f);
    glyph = it->second;
    return true;
  }
  return false;
}

bool FindGlyph(const std::vector<PsfFont>& fonts, char32_t ch, int& font, int& glyph) {
  if (FindIn(fonts, ch, font, glyph)) return true;
  for (auto [wanted, other] : LookAlikes)
    if (wanted == ch && FindIn(fonts, other, font, glyph)) return true;
  return false;
}

void Put(RgbImage& img, int x, int y, Rgb c) {
  std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 3;
  img.pixels[at] = c.r;
  img.pixels[at + 1] = c.g;
  img.pixels[at + 2] = c.b;
}

// The outline of a box inside the cell, for characters no font has.
bool BoxPixel(int x, int y, int w, int h) {
  bool inside = x >= 1 && x <= w - 2 && y >= 2 && y <= h - 3;
  return inside && (x == 1 || x == w - 2 || y == 2 || y == h - 3);
}

void DrawCell(RgbImage& img, const std::vector<PsfFont>& fonts, int col, int row, SnapCell cell,
              bool cursorHere) {
  const int w = fonts[0].width, h = fonts[0].height;
  // Bit 7 is blink, not a bright background: a blinking cell is drawn as shown in its on phase.
  Rgb fg = BiosColours[cell.attr & 0x0F];
  Rgb bg = BiosColours[(cell.attr >> 4) & 0x07];
  int font = -1, glyph = 0;
  bool known = FindGlyph(fonts, cell.ch, font, glyph);
  // The text-mode cursor's default shape: two scan lines near the bottom of the cell.
  int cursorTop = h * 13 / 16, cursorBottom = h * 14 / 16;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool on = known ? GlyphPixel(fonts[static_cast<std::size_t>(font)], glyph, x, y) : BoxPixel(x, y, w, h);
      if (cursorHere && y >= cursorTop && y <= cursorBottom) on = true;
      Put(img, col * w + x, row * h + y, on ? fg : bg);
    }
  }
}

}  // namespace

void RenderSnapshot(const ScreenSnapshot& snap, int rows, const std::vector<PsfFont>& fonts, RgbImage& out) {
  const int w = fonts[0].width, h = fonts[0].height;
  out.width = SnapColumns * w;
  out.height = rows * h;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < SnapColumns; ++c) {
      bool cursorHere = snap.cursorVisible && snap.cursorRow == r + 1 && snap.cursorCol == c + 1;
      DrawCell(out, fonts, c, r, snap.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)],
               cursorHere);
    }
  }
}
