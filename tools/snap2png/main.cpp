// snap2png: draws the cells of a kxsetup screen snapshot as a PNG picture.
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/exit_codes.h"
#include "tools/snap2png/png_write.h"
#include "tools/snap2png/psf_font.h"
#include "tools/snap2png/render.h"
#include "tools/snap2png/snapshot_read.h"

namespace {

constexpr const char* Usage =
    "usage: snap2png SNAPSHOT.json OUT.png [--rows N|all] [--font FILE]...\n"
    "\n"
    "Draws the first N rows (default 25; all: the rows of the snapshot's mode) of 80 cells,\n"
    "8 x 16 pixels each with the default fonts, in the 16 BIOS colours, with the cursor as an\n"
    "underline when it is shown. Blinking cells are drawn as they look while shown.\n"
    "\n"
    "--font FILE  a PSF console font with a Unicode table (.psf or .psf.gz); given more than\n"
    "             once, later fonts supply the characters earlier ones lack. Default:\n"
    "             FullGreek-VGA16, then Uni2-VGA16 for the few letters it lacks, from\n"
    "             /usr/share/consolefonts (Debian package console-setup-linux).\n"
    "\n"
    "Exit status: 0 written, 1 failed, 64 bad usage.\n";

// Both are the VGA's 8 x 16 glyphs. The first has all of code page 437's symbols, half blocks
// and double lines under their own names; the second lacks those (its table sends them to
// look-alikes such as single lines and arrows) but has the accented letters the first lacks.
constexpr const char* DefaultFonts[] = {
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
};

struct Options {
  std::string snapshot;
  std::string png;
  int rows = 25;  // 0: the snapshot's own
  std::vector<std::string> fonts;
};

int BadUsage(const char* why) {
  if (why) std::fprintf(stderr, "snap2png: %s\n", why);
  std::fputs(Usage, stderr);
  return ExitUsage;
}

bool ParseRows(std::string_view s, int& rows) {
  if (s == "all") {
    rows = 0;
    return true;
  }
  if (s.empty() || s.size() > 2) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > SnapRows) return false;
  rows = n;
  return true;
}

// Returns 0 when the options are usable, else the exit code.
int ParseOptions(int argc, char** argv, Options& o) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(Usage, stdout);
      std::exit(ExitOk);
    }
    if (a == "--rows" || a == "--font") {
      if (i + 1 >= argc) return BadUsage("an option lacks its value");
      std::string_view v = argv[++i];
      if (a == "--font")
        o.fonts.emplace_back(v);
      else if (!ParseRows(v, o.rows))
        return BadUsage("--rows takes a number from 1 to 50, or all");
    } else if (a.size() > 1 && a[0] == '-') {
      return BadUsage("unknown option");
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() != 2) return BadUsage(nullptr);
  o.snapshot = files[0];
  o.png = files[1];
  return ExitOk;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The named fonts must all load; of the default ones the first must be there and the others
// are taken when present.
bool LoadFonts(const Options& o, std::vector<PsfFont>& fonts) {
  bool named = !o.fonts.empty();
  std::vector<std::string> paths = o.fonts;
  if (!named) {
    if (!Exists(DefaultFonts[0])) {
      std::fprintf(
          stderr,
          "snap2png: no console font at %s (Debian package console-setup-linux); name one with --font\n",
          DefaultFonts[0]);
      return false;
    }
    for (const char* p : DefaultFonts)
      if (Exists(p)) paths.emplace_back(p);
  }
  for (const std::string& p : paths) {
    PsfFont font;
    std::string error;
    if (!LoadPsfFont(p, font, error)) {
      std::fprintf(stderr, "snap2png: %s\n", error.c_str());
      return false;
    }
    if (!fonts.empty() && (font.width != fonts[0].width || font.height != fonts[0].height)) {
      std::fprintf(stderr, "snap2png: %s: its cells are %dx%d, the first font's %dx%d\n", p.c_str(),
                   font.width, font.height, fonts[0].width, fonts[0].height);
      return false;
    }
    fonts.push_back(std::move(font));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int rc = ParseOptions(argc, argv, o)) return rc;
  ScreenSnapshot snap;
  std::string error;
  if (!ReadSnapshotFile(o.snapshot, snap, error)) {
    std::fprintf(stderr, "snap2png: %s\n", error.c_str());
    return ExitFailed;
  }
  std::vector<PsfFont> fonts;
  if (!LoadFonts(o, fonts)) return ExitFailed;
  RgbImage img;
  RenderSnapshot(snap, o.rows == 0 ? snap.rows : o.rows, fonts, img);
  if (!WritePng(o.png, img, error)) {
    std::fprintf(stderr, "snap2png: %s\n", error.c_str());
    return ExitFailed;
  }
  return ExitOk;
}
