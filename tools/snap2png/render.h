// Draws snapshot cells into an RGB picture with console fonts, in the 16 BIOS colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/snap2png/psf_font.h"
#include "tools/snap2png/snapshot_read.h"

struct Rgb {
  std::uint8_t r, g, b;
};

// BIOS colour order: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,
// then the bright eight. The values are the VGA's default palette.
constexpr std::array<Rgb, 16> BiosColours{{{0x00, 0x00, 0x00},
                                           {0x00, 0x00, 0xAA},
                                           {0x00, 0xAA, 0x00},
                                           {0x00, 0xAA, 0xAA},
                                           {0xAA, 0x00, 0x00},
                                           {0xAA, 0x00, 0xAA},
                                           {0xAA, 0x55, 0x00},
                                           {0xAA, 0xAA, 0xAA},
                                           {0x55, 0x55, 0x55},
                                           {0x55, 0x55, 0xFF},
                                           {0x55, 0xFF, 0x55},
                                           {0x55, 0xFF, 0xFF},
                                           {0xFF, 0x55, 0x55},
                                           {0xFF, 0x55, 0xFF},
                                           {0xFF, 0xFF, 0x55},
                                           {0xFF, 0xFF, 0xFF}}};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // r, g, b per pixel, rows top down
};

// fonts: the first decides the cell size; later ones (of the same size) supply glyphs the
// earlier ones lack. A character none of them has is drawn as a box.
void RenderSnapshot(const ScreenSnapshot& snap, int rows, const std::vector<PsfFont>& fonts, RgbImage& out);
