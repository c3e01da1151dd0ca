// snap2png from outside: a snapshot written here is drawn, and the picture read back with libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "tests/support/support.h"

using kxtest::TempDir;

namespace {

// Runs the snap2png binary on made-up text screens and checks its exit codes and single pixels of
// the result. A test fills a Screen, Draw turns it into JSON and runs the program in the fixture's
// temporary directory, and the picture lands in pic, where At and Cell find pixels by character
// position. Draw replaces pic only when the program exits with 0, so a test has to assert the exit
// code before it looks at pixels. Malformed input cannot come from a Screen, so that test edits
// the JSON text and runs the program itself.
constexpr const char* FontFile = "/usr/share/consolefonts/FullGreek-VGA16.psf.gz";
constexpr int CellW = 8, CellH = 16;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb Black{0, 0, 0}, Blue{0, 0, 0xAA}, Red{0xAA, 0, 0}, Brown{0xAA, 0x55, 0}, Grey{0xAA, 0xAA, 0xAA};
constexpr Rgb DarkGrey{0x55, 0x55, 0x55}, LightBlue{0x55, 0x55, 0xFF}, LightGreen{0x55, 0xFF, 0x55};
constexpr Rgb Yellow{0xFF, 0xFF, 0x55}, White{0xFF, 0xFF, 0xFF};

// A screen of blanks in light grey on black that the tests write cells into.
struct Screen {
  std::array<std::array<char32_t, 80>, 50> ch;
  std::array<std::array<int, 80>, 50> attr;
  int rows = 50, cursorCol = 1, cursorRow = 1;
  bool cursorVisible = false;
  Screen() {
    for (auto& row : ch) row.fill(U' ');
    for (auto& row : attr) row.fill(0x07);
  }
  // Positions count from 1 and are not checked: col must be 1 to 80 and row 1 to 50, so Put(80,
  // 50, ...) fills ch[49][79].
  void Put(int col, int row, char32_t c, int a) {
    ch[row - 1][col - 1] = c;
    attr[row - 1][col - 1] = a;
  }
};

// The exact spacing matters beyond JSON: the broken-snapshot test searches this text for pieces
// such as the opening of "text", and its replace calls throw if a piece is not found.
std::string Json(const Screen& s) {
  std::string out = "{\"seq\": 1, \"reason\": \"key\", \"mode\": 3, \"rows\": " + std::to_string(s.rows) +
                    ",\n \"text\": [\n";
  // All 50 rows are written whatever s.rows says; s.rows only fills the "rows" field.
  for (int r = 0; r < 50; ++r) {
    out += "  \"";
    for (char32_t c : s.ch[r]) {
      // Only the quote and the backslash are escaped, so cells must not hold control characters,
      // which JSON forbids raw in a string.
      if (c == U'"' || c == U'\\') out += '\\';
      AppendUtf8(out, c);
    }
    out += r < 49 ? "\",\n" : "\"\n";
  }
  out += " ],\n \"attr\": [\n";
  for (int r = 0; r < 50; ++r) {
    out += "  \"";
    for (int a : s.attr[r]) {
      // Room for two digits and the terminator, so attributes must stay within 0x00 to 0xFF; a
      // full row gives 160 digits.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", a);
      out += hex;
    }
    out += r < 49 ? "\",\n" : "\"\n";
  }
  out += " ],\n \"cursor\": {\"col\": " + std::to_string(s.cursorCol) +
         ", \"row\": " + std::to_string(s.cursorRow) +
         ", \"visible\": " + (s.cursorVisible ? "true" : "false") + "}}\n";
  return out;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Pixel x, y of the cell at col, row (both from 1).
  Rgb At(int col, int row, int x, int y) const {
    // For cell 3, 2 and pixel 0, 13 in a picture 640 wide: (16 + 13) * 640 + 16 = 18576, so its
    // red byte is at 55728.
    std::size_t px = static_cast<std::size_t>((row - 1) * CellH + y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>((col - 1) * CellW + x);
    return {rgb[px * 3], rgb[px * 3 + 1], rgb[px * 3 + 2]};
  }
  // Pixels are listed scan line by scan line, 128 in all, so two cells compare equal only if both
  // shape and colours agree.
  std::vector<Rgb> Cell(int col, int row) const {
    std::vector<Rgb> cell;
    for (int y = 0; y < CellH; ++y)
      for (int x = 0; x < CellW; ++x) cell.push_back(At(col, row, x, y));
    return cell;
  }
};

bool ReadPng(const std::string& path, Picture& pic) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Has to be set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE
  // counts three bytes per pixel from it.
  image.format = PNG_FORMAT_RGB;
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  pic.rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

std::string Snap2pngBinary() { return kxtest::BuildDir() + "/bin/snap2png"; }

class Snap2png : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kxtest::PathExists(FontFile))
      GTEST_SKIP() << "no console font at " << FontFile << " (console-setup-linux)";
  }
  // Draws the screen; the result's exit code, with the picture read back when there is one.
  kxtest::RunResult Draw(const Screen& s, const std::vector<std::string>& options = {}) {
    kxtest::WriteFile(dir / "snap.json", Json(s));
    std::vector<std::string> argv{Snap2pngBinary(), dir / "snap.json", dir / "out.png"};
    argv.insert(argv.end(), options.begin(), options.end());
    kxtest::RunResult r = kxtest::Run(argv, {});
    if (r.exitCode == 0) {
      // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and Draw
      // returns a result.
      EXPECT_TRUE(ReadPng(dir / "out.png", pic)) << "the picture cannot be read back";
    }
    return r;
  }
  TempDir dir;
  Picture pic;
};

// The low four bits pick the foreground and bits 4 to 6 the background: 0xCA gives LightGreen (10)
// on Red (4), with bit 7 left out of the background.
TEST_F(Snap2png, AttributesGiveTheBiosColours) {
  struct Case {
    int attr;
    Rgb fg, bg;
  };
  // Bit 7 is blink: the background keeps its dark colour and the cell is drawn as shown.
  const Case cases[] = {
      {0x07, Grey, Black},    {0x1E, Yellow, Blue},    {0x4F, White, Red},  {0x69, LightBlue, Brown},
      {0x78, DarkGrey, Grey}, {0xCA, LightGreen, Red}, {0x9F, White, Blue},
  };
  Screen s;
  int col = 1;
  for (const Case& c : cases) {
    s.Put(col, 3, U'\u2588', c.attr);  // full block: all foreground
    s.Put(col + 1, 3, U' ', c.attr);   // blank: all background
    col += 2;
  }
  ASSERT_EQ(Draw(s).exitCode, 0);
  col = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(pic.At(col, 3, 0, 0), c.fg);
    EXPECT_EQ(pic.At(col, 3, 7, 15), c.fg);
    EXPECT_EQ(pic.At(col + 1, 3, 3, 8), c.bg);
    col += 2;
  }
  // An untouched cell keeps 0x07; this is the last pixel, 639, 399, of the default 25-row picture.
  EXPECT_EQ(pic.At(80, 25, 7, 15), Black);
}

TEST_F(Snap2png, CharactersAreDrawnWithTheFontsGlyphs) {
  Screen s;
  s.Put(10, 5, U'\u2500', 0x0E);  // ─
  s.Put(11, 5, U'\u25C4', 0x07);  // ◄, as the font's ◀
  s.Put(12, 5, U'\u25C0', 0x07);
  s.Put(13, 5, U'\u4E00', 0x0A);  // in no console font: a box
  s.Put(14, 5, U'A', 0x07);
  s.Put(15, 5, U'\u00AB', 0x07);  // «
  // Double lines and triangles have glyphs of their own, not the single lines and arrows
  // that some fonts' tables give for them.
  s.Put(16, 5, U'\u2550', 0x0E);  // ═
  s.Put(17, 5, U'\u25B2', 0x07);  // ▲
  s.Put(18, 5, U'\u2191', 0x07);  // ↑
  ASSERT_EQ(Draw(s).exitCode, 0);

  // The line runs across the whole cell on one scan line, with blank lines above it.
  bool fullLine = false;
  // Which scan line carries the stroke is up to the font, so any fully yellow one will do.
  for (int y = 0; y < CellH; ++y) {
    bool all = true;
    for (int x = 0; x < CellW; ++x) all = all && pic.At(10, 5, x, y) == Yellow;
    fullLine = fullLine || all;
  }
  EXPECT_TRUE(fullLine);
  EXPECT_EQ(pic.At(10, 5, 3, 0), Black);

  EXPECT_EQ(pic.Cell(11, 5), pic.Cell(12, 5));
  // Two blank cells would also pass the comparison above, so the glyph must differ from an
  // untouched cell.
  EXPECT_NE(pic.Cell(12, 5), pic.Cell(1, 1));

  // The box is recognised by two lit points near opposite corners and a dark middle.
  EXPECT_EQ(pic.At(13, 5, 1, 2), LightGreen);
  EXPECT_EQ(pic.At(13, 5, 6, 13), LightGreen);
  EXPECT_EQ(pic.At(13, 5, 4, 8), Black);
  EXPECT_NE(pic.Cell(14, 5), pic.Cell(13, 5));
  EXPECT_NE(pic.Cell(15, 5), pic.Cell(13, 5));
  EXPECT_NE(pic.Cell(15, 5), pic.Cell(1, 1));
  EXPECT_NE(pic.Cell(16, 5), pic.Cell(10, 5));
  EXPECT_NE(pic.Cell(17, 5), pic.Cell(18, 5));
}

TEST_F(Snap2png, TheCursorIsAnUnderlineOnlyWhenShown) {
  Screen s;
  s.Put(3, 2, U' ', 0x1A);
  s.cursorCol = 3;
  s.cursorRow = 2;
  s.cursorVisible = true;
  ASSERT_EQ(Draw(s).exitCode, 0);
  EXPECT_EQ(pic.At(3, 2, 0, 13), LightGreen);
  EXPECT_EQ(pic.At(3, 2, 7, 14), LightGreen);
  EXPECT_EQ(pic.At(3, 2, 4, 6), Blue);
  EXPECT_EQ(pic.At(3, 2, 4, 15), Blue);

  s.cursorVisible = false;
  ASSERT_EQ(Draw(s).exitCode, 0);
  EXPECT_EQ(pic.At(3, 2, 0, 13), Blue);
}

TEST_F(Snap2png, RowsOption) {
  Screen s;
  // 43 differs from both the default 25 and the 50 stored rows, so the heights show which count
  // was used: 400 pixels by default, 688 for "all". An explicit 50 may go past the snapshot's own
  // count.
  s.rows = 43;
  struct Case {
    std::vector<std::string> options;
    int height;
  };
  const Case cases[] = {{{}, 25 * CellH},
                        {{"--rows", "all"}, 43 * CellH},
                        {{"--rows", "10"}, 10 * CellH},
                        {{"--rows", "50"}, 50 * CellH}};
  for (const Case& c : cases) {
    ASSERT_EQ(Draw(s, c.options).exitCode, 0);
    EXPECT_EQ(pic.width, 80 * CellW);
    EXPECT_EQ(pic.height, c.height);
  }
  // The accepted numbers end at 1 and 50; outside them the exit code is 64, apart from the 1 given
  // for a bad snapshot.
  EXPECT_EQ(Draw(s, {"--rows", "0"}).exitCode, 64);
  EXPECT_EQ(Draw(s, {"--rows", "51"}).exitCode, 64);
}

TEST_F(Snap2png, BrokenSnapshotsAreRefusedAndNoPictureIsLeft) {
  const std::string good = Json(Screen{});
  // Each entry spoils one thing in a fresh copy. The searched opening of "text" is 13 characters
  // long, so adding 13 lands on the first cell of the first row, which is then removed.
  const std::string broken[] = {
      good.substr(0, good.size() / 2),                                            // cut short
      std::string(good).replace(good.find("\"attr\""), 6, "\"attrs\""),           // a part missing
      std::string(good).replace(good.find("0707"), 2, "0G"),                      // not hex
      std::string(good).replace(good.find("\"text\": [\n  \"") + 13, 1, ""),      // a row of 79
      std::string(good).replace(good.find("\"mode\": 3"), 9, "\"mode\": 1e999"),  // out of range
  };
  for (const std::string& json : broken) {
    kxtest::WriteFile(dir / "snap.json", json);
    // The output name is used by no successful run, so a bad.png found afterwards was left by a
    // refused snapshot.
    kxtest::RunResult r = kxtest::Run({Snap2pngBinary(), dir / "snap.json", dir / "bad.png"}, {});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("snap2png: "), std::string::npos);
    EXPECT_FALSE(kxtest::PathExists(dir / "bad.png"));
  }
}

}  // namespace
