// KXSETUP_DRIVES and KXSETUP_LASTDRIVE on arbitrary values, with "@N" standing for the host path
// of one of a few directories with awkward names (';', '\', '=', a space) as given and "#N" for
// the same path escaped. Checked: a value is mounted or refused with a message; every mounted
// drive is an existing directory; LASTDRIVE is never below a mounted letter; the value handed to
// a child mounts exactly the same drives and the same LASTDRIVE again.
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch_dir.h"
#include "platform/dos/dos_drives.h"

namespace {

std::string Root;
const char* const Names[] = {"plain", "semi;colon", "back\\slash", "end\\", "eq=ual sp ace", "\\;;mix"};

void Check(bool ok) {
  if (!ok) std::abort();
}

void SetUp() {
  Root = MakeFuzzScratchDir("kxfuzzdrives");
  for (const char* n : Names) Check(mkdir((Root + "/" + n).c_str(), 0755) == 0);
  Check(chdir("/") == 0);  // no mount holds the current directory unless asked
}

std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ';' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::array<std::string, 26> Roots() {
  std::array<std::string, 26> roots;
  for (int i = 0; i < 26; ++i) roots[static_cast<std::size_t>(i)] = DosDriveRoot(i);
  return roots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  if (size == 0) return 0;
  std::string lastDrive;
  if (data[0] % 4 == 1) lastDrive = std::string(1, static_cast<char>('A' + data[0] / 4 % 26));
  if (data[0] % 4 == 2)
    lastDrive = std::string(reinterpret_cast<const char*>(data + 1), size > 2 ? 2 : size - 1);
  std::string setting;
  for (std::size_t i = 1; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if ((c == '@' || c == '#') && i + 1 < size) {
      std::string path = Root + "/" + Names[data[i + 1] % 6];
      setting += c == '@' ? path : Escaped(path);
      ++i;
    } else {
      setting += c;
    }
  }
  std::string error;
  if (!DosMountDrives(setting, lastDrive, error)) {
    Check(!error.empty());
    return 0;
  }
  std::array<std::string, 26> roots = Roots();
  int highest = -1;
  for (int i = 0; i < 26; ++i) {
    const std::string& r = roots[static_cast<std::size_t>(i)];
    if (r.empty()) continue;
    struct stat st {};
    Check(stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    highest = i;
  }
  Check(highest >= 0 && DosLastDrive() >= highest + 1);
  // What a child is handed mounts the same drives.
  std::string child = DosDrivesSetting();
  int last = DosLastDrive();
  std::string childLast(1, static_cast<char>('A' + last - 1));
  Check(DosMountDrives(child, childLast, error));
  Check(Roots() == roots && DosLastDrive() == last);
  return 0;
}
