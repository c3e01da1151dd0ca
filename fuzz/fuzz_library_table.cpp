// The package library's table on arbitrary bytes: decoding and the checks never fail on their
// own, a record written back is the record read, and every accepted member name resolves to a
// path inside the home directory of its drive.
#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/scratch_dir.h"
#include "package/library_format.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_paths.h"

namespace {

std::string Root;

void SetUp() {
  Root = MakeFuzzScratchDir("kxfuzzlib");
  for (const char* d : {"/ZUMK", "/ZUMK/ULS", "/ZUMK/DLS", "/ZUMK/SUPP", "/ZUMK/LOGS", "/ZUMK/DOCS"}) {
    mkdir((Root + d).c_str(), 0755);
  }
  std::string error;
  if (!DosMountDrives("C=" + Root, "", error)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  for (std::size_t at = 0; at + LibraryEntrySize <= size; at += LibraryEntrySize) {
    LibraryEntry e;
    DecodeLibraryEntry(data + at, e);
    std::uint8_t back[LibraryEntrySize];
    EncodeLibraryEntry(e, back);
    if (std::memcmp(back, data + at, LibraryEntrySize) != 0) std::abort();
    if (at == 0) {
      (void)LibraryCountAccepted(LibraryHeaderCount(e));
      continue;
    }
    if (CheckLibraryEntry(e) != LibraryFault::None) continue;
    std::string path = "C:\\ZUMK\\" + std::string(LibraryEntryName(e));
    DosResolved r;
    if (DosResolve(path, r) == 0 && !r.isDevice) {
      // An empty name or "." is the home directory itself, which no create can open.
      const std::string home = Root + "/ZUMK";
      if (r.hostPath != home && r.hostPath.rfind(home + "/", 0) != 0) std::abort();
    }
  }
  return 0;
}
