/*
 * Prints the points of a check, counts the ones not ok and gives the checks their path and file
 * helpers. CheckHome and the count are globals, so the count covers every line since the last
 * CheckReset, whichever check printed it.
 */
#include "check/check_lines.h"

#include <cstdio>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"

std::string CheckHome;

namespace {
int Faults = 0;

}  // namespace

void CheckLine(CheckState state, std::string_view point) {
  const char* word = state == CheckState::Ok        ? "ok      "
                     : state == CheckState::Missing ? "missing "
                                                    : "bad     ";
  if (state != CheckState::Ok) ++Faults;
  std::string line = word;
  for (char c : point) {
    auto b = static_cast<std::uint8_t>(c);
    // Control bytes of a damaged file are shown as their glyphs, never sent to the terminal.
    AppendUtf8(line, b < 0x20 || b >= 0x7F ? Cp437ToUnicode(b) : static_cast<char32_t>(b));
  }
  std::printf("%s\n", line.c_str());
}

int CheckFaults() { return Faults; }
void CheckReset() { Faults = 0; }

std::string BoardPath(std::string_view rel) { return CheckHome + std::string(rel); }

// After a failed read, bytes still holds what came before the error, so a caller must go by the
// result and not by the contents.
int ReadDosFile(std::string_view path, std::string& bytes) {
  bytes.clear();
  DosFile f;
  if (int err = DosOpen(f, path, DosAccess::Read); err != 0) return err;
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (int err = DosRead(f, buf, sizeof buf, got); err != 0) {
      (void)DosClose(f);
      return err;
    }
    if (got == 0) break;
    bytes.append(buf, got);
  }
  // A failing close fails the whole read, though bytes is complete.
  return DosClose(f);
}

bool DirectoryThere(std::string_view path) {
  DosResolved r;
  return DosResolve(path, r) == 0 && r.isDirectory;
}
