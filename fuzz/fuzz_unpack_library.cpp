// The whole library unpacker on arbitrary ZUMEK.LBR bytes, in a scratch drive C whose home
// directory is C:\ZUMK\, beside a drive D that nothing may touch. Whether it returns or ends
// the program (a short library, a member it cannot create): no file appears outside the home
// directory, no temporary of a whole-file write is left behind, and the library itself is not
// changed. A library whose table is refused writes nothing at all; one that is unpacked leaves
// each member's bytes in its file, and no two of its members resolve to one DOS path. A run that never ends
// is caught by libFuzzer's timeout.
//
// The program's way out is std::exit; this target is linked with --wrap=exit so that an exit
// during the unpacker comes back here as an exception instead of ending the fuzzer. It is also
// linked with --wrap=fallocate: setting room aside for a member's stated size (up to 2 GiB)
// would take that much of the scratch drive, so a request above 1 MiB is answered as a full
// disk would answer it. (On tmpfs, where the drive lives when there is /dev/shm, the DOS layer
// sets no room aside at all.)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/globals.h"
#include "fuzz/drive_room.h"
#include "fuzz/scratch_dir.h"
#include "package/library_format.h"
#include "package/library_unpacker.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/exit_codes.h"
#include "platform/runtime/fatal_error.h"
#include "platform/runtime/platform_start.h"

namespace {

struct ProgramEnded {
  int code;
};

bool CatchExit = false;

std::string Root;  // holds drive C (C/) and drive D (D/)
std::string Home;
const char* const HomeSubdirs[] = {"ULS", "DLS", "SUPP", "LOGS", "DOCS"};

void SetUp() {
  Root = MakeFuzzScratchDir("kxfuzzunpack");
  Home = Root + "/C/ZUMK";
  for (const std::string& d : {Root + "/C", Root + "/D", Home}) mkdir(d.c_str(), 0755);
  for (const char* d : HomeSubdirs) mkdir((Home + "/" + d).c_str(), 0755);
}

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      // The listing's own descriptor is not one of ours: the next open may well get its number.
      if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d)) fds.insert(std::atoi(e->d_name));
    }
    closedir(d);
  }
  return fds;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every path below the root, directories with a trailing slash.
void Walk(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = rel + e.path().filename().string();
    if (e.is_directory(ec) && !e.is_symlink(ec)) {
      out.push_back(name + "/");
      Walk(e.path().string(), name + "/", out);
    } else {
      out.push_back(name);
    }
  }
}

bool Under(const std::string& path, const std::string& dir) { return path.rfind(dir, 0) == 0; }

// The table as the unpacker is to judge it: true when it is refused before a member is read.
bool TableRefused(const std::uint8_t* data, std::size_t size, bool& shortTable) {
  shortTable = false;
  if (size < LibraryEntrySize) {
    shortTable = true;
    return false;
  }
  LibraryEntry e;
  DecodeLibraryEntry(data, e);
  int count = LibraryHeaderCount(e);
  if (!LibraryCountAccepted(count)) return true;
  if (size < LibraryEntrySize * static_cast<std::size_t>(count + 1)) {
    shortTable = true;
    return false;
  }
  std::vector<LibraryEntry> members(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    LibraryEntry& m = members[static_cast<std::size_t>(i - 1)];
    DecodeLibraryEntry(data + LibraryEntrySize * static_cast<std::size_t>(i), m);
    if (CheckLibraryEntry(m) != LibraryFault::None) return true;
  }
  int first = 0, second = 0;
  return LibraryRepeatedName(members.data(), count, first, second);
}

// Takes away what the run added, and only that: making and removing directories on every run
// would cost more than the run itself.
void RemoveAdded(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::error_code ec;
  for (const std::string& p : after) {
    if (std::find(before.begin(), before.end(), p) == before.end()) std::filesystem::remove_all(Root + p, ec);
  }
}

// Each member file holds the member's bytes, as far as the library has them (one whose bytes
// have run out is empty), and no two members resolve to one file.
void CheckMembers(const std::uint8_t* data, std::size_t size) {
  LibraryEntry e;
  DecodeLibraryEntry(data, e);
  const int count = LibraryHeaderCount(e);
  std::size_t at = LibraryEntrySize * static_cast<std::size_t>(count + 1);
  std::map<std::string, std::string> expected;
  for (int i = 1; i <= count; ++i) {
    DecodeLibraryEntry(data + LibraryEntrySize * static_cast<std::size_t>(i), e);
    std::size_t take = std::min(static_cast<std::size_t>(e.size), size - at);
    DosResolved r;
    if (DosResolve("C:\\ZUMK\\" + std::string(LibraryEntryName(e)), r) != 0) std::abort();
    // An accepted table never names one file twice, however the names are spelt: the second
    // would be written over the first and the library rebuilt from them would not match.
    if (!r.isDevice &&
        !expected.emplace(r.hostPath, std::string(reinterpret_cast<const char*>(data) + at, take)).second)
      std::abort();
    at += take;
  }
  for (const auto& [path, bytes] : expected) {
    if (Slurp(path) != bytes) std::abort();
  }
}

}  // namespace

extern "C" [[noreturn]] void __real_exit(int code);  // NOLINT(bugprone-reserved-identifier)

extern "C" [[noreturn]] void __wrap_exit(int code) {  // NOLINT(bugprone-reserved-identifier)
  if (CatchExit) {
    CatchExit = false;
    throw ProgramEnded{code};
  }
  __real_exit(code);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  const std::string library(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(Root + "/C/ZUMEK.LBR", std::ios::binary | std::ios::trunc);
    out.write(library.data(), static_cast<std::streamsize>(library.size()));
  }
  std::vector<std::string> before;
  Walk(Root, "/", before);
  const std::set<int> fds = OpenDescriptors();

  PlatformStartUnattended("", "C=" + Root + "/C;D=" + Root + "/D");
  HomeDir = "C:\\ZUMK\\";
  bool returned = false, unpacked = false;
  int code = 0;
  CatchExit = true;
  try {
    unpacked = UnpackLibrary();
    returned = true;
  } catch (const ProgramEnded& e) {
    code = e.code;
  }
  CatchExit = false;
  // An ended program leaves its handles open; the next run must not run out of them.
  for (int fd : OpenDescriptors()) {
    if (fds.count(fd) == 0) close(fd);
  }

  bool shortTable = false;
  const bool refused = TableRefused(data, size, shortTable);
  if (refused && !(returned && !unpacked)) std::abort();  // a refused table is refused
  if (shortTable && !(!returned && code == RtDiskReadError)) std::abort();
  if (!refused && returned && !unpacked) std::abort();  // an accepted table is unpacked
  if (code == ExitInternalError) std::abort();  // an internal error is a broken promise, never an answer
  if (unpacked) CheckMembers(data, size);

  std::vector<std::string> after;
  Walk(Root, "/", after);
  for (const std::string& p : after) {
    const bool old = std::find(before.begin(), before.end(), p) != before.end();
    if (old) continue;
    if (!Under(p, "/C/ZUMK/")) std::abort();                // written outside the home
    if (p.find("/.kx") != std::string::npos) std::abort();  // a temporary left behind
    if (refused || shortTable) std::abort();                // a refused library wrote
  }
  for (const std::string& p : before) {
    if (std::find(after.begin(), after.end(), p) == after.end()) std::abort();  // something went
  }
  if (Slurp(Root + "/C/ZUMEK.LBR") != library) std::abort();
  RemoveAdded(before, after);
  return 0;
}
