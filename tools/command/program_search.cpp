// Where a command word leads: the directories searched and the names tried in each.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/program_exec.h"
#include "tools/command/command.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

std::vector<std::string> Candidates(std::string_view name) {
  if (name.find('.') != std::string_view::npos) return {std::string(name)};
  std::string n(name);
  return {n, n + ".COM", n + ".EXE", n + ".BAT"};
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first candidate that a host directory holds as a program we can start (a host executable,
// or a DOS program while an emulator is set). In a DOS directory only entries with a DOS name
// count, as DOS cannot see the others.
bool SearchDirectory(const std::string& hostDir, const std::vector<std::string>& names, bool dosDir,
                     std::string& hostPath) {
  if (hostDir.empty()) return false;
  std::vector<std::string> entries;
  if (DIR* d = opendir(hostDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (dosDir && DosNameOfHost(n).empty()) continue;
      entries.push_back(n);
    }
    closedir(d);
  }
  for (const std::string& want : names) {
    // The name exactly as typed first, then any spelling of it.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& e : entries) {
        if (pass == 0 ? e != want : (e == want || !SameNoCase(e, want))) continue;
        std::string path = hostDir + "/" + e;
        if (IsRegularFile(path) && CanExecProgram(path)) {
          hostPath = path;
          return true;
        }
      }
    }
  }
  return false;
}

std::string AbsoluteHostDir(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return dir;
  return std::string(buf) + "/" + dir;
}

std::string DirectoryOnHost(std::string_view dosDir) {
  DosResolved r;
  if (DosResolve(dosDir, r) != 0 || !r.isDirectory) return {};
  return r.hostPath;
}

// PATH: entries separated by ';'; one starting with a drive letter is a DOS directory, any
// other is a host list, whose ':' separates host directories as a host PATH does.
std::vector<std::pair<std::string, bool>> PathDirectories() {
  std::vector<std::pair<std::string, bool>> dirs;
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t semi = path.find(';', i);
    if (semi == std::string_view::npos) semi = path.size();
    std::string_view item = path.substr(i, semi - i);
    if (HasDriveLetter(item)) {
      dirs.emplace_back(DirectoryOnHost(item), true);
    } else {
      std::size_t j = 0;
      while (j <= item.size()) {
        std::size_t colon = item.find(':', j);
        if (colon == std::string_view::npos) colon = item.size();
        std::string host(item.substr(j, colon - j));
        if (!host.empty()) dirs.emplace_back(AbsoluteHostDir(host), false);
        j = colon + 1;
      }
    }
    i = semi + 1;
  }
  return dirs;
}

}  // namespace

bool FindProgram(std::string_view word, std::string& hostPath) {
  if (word.empty()) return false;
  std::size_t cut = 0;  // where the name starts
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (IsSeparator(word[i])) cut = i + 1;
  }
  if (cut == 0 && HasDriveLetter(word)) cut = 2;
  std::string_view name = word.substr(cut);
  if (name.empty()) return false;
  std::vector<std::string> names = Candidates(name);

  if (cut > 0) {
    std::string_view dir = word.substr(0, cut);
    if (word[0] == '/') return SearchDirectory(std::string(dir), names, false, hostPath);
    return SearchDirectory(DirectoryOnHost(dir), names, true, hostPath);
  }
  if (SearchDirectory(DosCurrentHostDir(), names, true, hostPath)) return true;
  for (const auto& [dir, dos] : PathDirectories()) {
    if (SearchDirectory(dir, names, dos, hostPath)) return true;
  }
  return SearchDirectory(LibexecDirectory(), names, false, hostPath);
}
