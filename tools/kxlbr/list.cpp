/*
 * Prints a library's member table, notes and verdict to standard output; one that can be read but
 * is rejected is still listed in full before the failing exit status.
 */
#include <cstdio>

#include "tools/kxlbr/commands.h"
#include "tools/kxlbr/host_library.h"

namespace {

// Every byte, a NUL in a name field too: printf's %s would stop there.
void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int ListLibrary(const std::string& file) {
  HostLibrary lib;
  std::string error;
  if (!ReadHostLibrary(file, lib, error)) {
    SayError(error);
    return ExitFailed;
  }
  std::printf("%s: %d member%s, %llu bytes\n", file.c_str(), lib.count, lib.count == 1 ? "" : "s",
              static_cast<unsigned long long>(lib.fileSize));
  if (!lib.members.empty()) std::printf("%11s  %s\n", "size", "name");
  for (const LibraryEntry& e : lib.members) {
    // Eleven columns fit the longest 32-bit size, -2147483648 with its sign, under the heading's
    // equal width.
    std::printf("%11ld  ", static_cast<long>(e.size));
    Put(LibraryEntryName(e));
    Put("\n");
  }
  for (const std::string& note : lib.notes) Put("note: " + note + "\n");
  // UnpackLibraryTo tests this same flag before it writes anything.
  if (lib.accepted) {
    std::printf("accepted\n");
    return ExitOk;
  }
  Put("rejected: " + lib.verdict + "\n");
  return ExitFailed;
}
