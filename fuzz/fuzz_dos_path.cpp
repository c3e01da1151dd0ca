// The DOS path resolver on arbitrary paths: no resolved host path ever leaves the directory
// its drive is mounted on, and no resolved directory is longer than DOS allows.
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch_dir.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_paths.h"

namespace {

std::string Root;

void SetUp() {
  Root = MakeFuzzScratchDir("kxfuzz");
  // Host names in lower and mixed case too: DOS finds them whatever case it is given.
  for (const char* d : {"/A", "/A/B", "/A/B/C", "/LONGNAMEDIR", "/X.Y", "/A/low", "/A/low/Mix.Ed"}) {
    mkdir((Root + d).c_str(), 0755);
  }
  symlink("..", (Root + "/A/UP").c_str());
  if (FILE* f = std::fopen((Root + "/A/B/file.txt").c_str(), "w")) std::fclose(f);
  std::string error;
  if (!DosMountDrives("C=" + Root + ";D=" + Root + "/A", "", error)) std::abort();
  DosChDir("C:\\A\\B");
}

bool Inside(const std::string& host, const std::string& root) {
  return host == root || host.rfind(root + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  std::string path(reinterpret_cast<const char*>(data), size);
  DosResolved r;
  if (DosResolve(path, r) == 0 && !r.isDevice) {
    std::string root = DosDriveRoot(r.drive);
    if (root.empty() || !Inside(r.hostPath, root)) std::abort();
    // The limit of 64 is the directory's: an 8.3 name may follow a directory of 64.
    std::size_t cut = r.dosPath.rfind('\\');
    if (cut == std::string::npos || cut > 2 + DosMaxPath) std::abort();
    if (r.dosPath.size() - cut > 1 + 12) std::abort();
  }
  return 0;
}
