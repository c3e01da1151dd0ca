#include <cstdio>

#include "tools/kxlbr/commands.h"
#include "tools/kxlbr/host_library.h"

int ListLibrary(const std::string& file) {
  HostLibrary lib;
  std::string error;
  if (!ReadHostLibrary(file, lib, error)) {
    std::fprintf(stderr, "kxlbr: %s\n", error.c_str());
    return ExitFailed;
  }
  std::printf("%s: %d member%s, %llu bytes\n", file.c_str(), lib.count, lib.count == 1 ? "" : "s",
              static_cast<unsigned long long>(lib.fileSize));
  if (!lib.members.empty()) std::printf("%11s  %s\n", "size", "name");
  for (const LibraryEntry& e : lib.members) {
    std::string_view name = LibraryEntryName(e);
    std::printf("%11ld  %.*s\n", static_cast<long>(e.size), static_cast<int>(name.size()), name.data());
  }
  for (const std::string& note : lib.notes) std::printf("note: %s\n", note.c_str());
  if (lib.accepted) {
    std::printf("accepted\n");
    return ExitOk;
  }
  std::printf("rejected: %s\n", lib.verdict.c_str());
  return ExitFailed;
}
