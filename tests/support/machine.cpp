/*
 * Builds a scratch machine out of host directories and runs programs on it. The constructor makes
 * the drives and puts them in env, which Settings copies and extends for each run of kxsetup. Run
 * then keeps the output in result and loads the snapshots into snaps, where Showing searches.
 * Bundled programs get the plain env and leave result and snaps as they were.
 */
#include "tests/support/machine.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kxtest {

bool IsDemoPackageFile(std::string_view name) {
  return std::find(std::begin(DemoPackageFiles), std::end(DemoPackageFiles), name) !=
         std::end(DemoPackageFiles);
}

std::string DemoPackageFile(std::string_view name) { return BuildDir() + "/demo/" + std::string(name); }

void CopyDemoPackage(const std::string& dir) {
  for (const char* f : DemoPackageFiles) {
    std::string from = DemoPackageFile(f), to = dir + "/" + f;
    WriteFile(to, ReadFile(from));
    struct stat st {};
    stat(from.c_str(), &st);
    // WriteFile creates the copy with default permissions, so the mode is set afterwards; the mask
    // drops the file type bits.
    chmod(to.c_str(), st.st_mode & 07777);
  }
}

Machine::Machine(std::string_view letters) {
  std::string drives;
  for (char letter : letters) {
    if (letter != 'C' && letter != 'D' && letter != 'E')
      throw std::invalid_argument("drive letters are C, D or E");
    const std::string& dir = letter == 'C' ? c : letter == 'D' ? d : e;
    // Making the work directory also makes drive C's directory above it.
    MakeDir(letter == 'C' ? work : dir);
    drives += (drives.empty() ? "" : ";") + std::string(1, letter) + "=" + dir;
  }
  env["KXSETUP_DRIVES"] = drives;
}

std::string Machine::Work(std::string_view rel) const {
  return rel.empty() ? work : work + "/" + std::string(rel);
}

std::string Machine::Home(std::string_view rel) const {
  return d + "/ZUMK" + (rel.empty() ? "" : "/" + std::string(rel));
}

Env Machine::Settings(const std::string& keys) {
  // The number goes up with each call, giving snaps1, snaps2 and so on, so a run never picks up
  // the snapshots of an earlier one.
  snapshots = root + "/snaps" + std::to_string(++runs);
  Env settings = env;
  settings["KXSETUP_KEYS"] = keys;
  settings["KXSETUP_SNAPSHOTS"] = snapshots;
  return settings;
}

void Machine::ReadSnaps() {
  struct stat st {};
  snaps = stat(snapshots.c_str(), &st) == 0 ? ReadSnapshots(snapshots) : std::vector<Snapshot>{};
}

const RunResult& Machine::Run(const std::vector<std::string>& args, const std::string& keys,
                              const std::string& cwd, const Env& extra) {
  Env settings = Settings(keys);
  // Extra settings go in last and win over env and the keys. ReadSnaps still looks in the
  // directory Settings chose, even if extra names another.
  for (const auto& [k, v] : extra) settings[k] = v;
  result = RunKxsetup(args, settings, cwd.empty() ? work : cwd);
  ReadSnaps();
  return result;
}

RunResult Machine::Bundled(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input) const {
  std::vector<std::string> argv = {LibexecDir() + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  return kxtest::Run(argv, env, work, input);
}

// Searches from the newest snapshot back, each from its top row down. The pointer leads into
// snaps, so it holds only until the next ReadSnaps. A snapshot with fewer text rows than asked for
// makes Row throw.
const Snapshot* Machine::Showing(const std::string& text, int* rowFound, int rows) const {
  for (auto s = snaps.rbegin(); s != snaps.rend(); ++s) {
    for (int row = 1; row <= rows; ++row) {
      if (s->Row(row).find(text) != std::string::npos) {
        if (rowFound) *rowFound = row;
        return &*s;
      }
    }
  }
  return nullptr;
}

}  // namespace kxtest
