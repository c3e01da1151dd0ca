// Find first / find next and the walk's subdirectory search on user patterns, over a small
// tree made once. The input is a pattern, then optionally "\n" and the attribute mask's byte.
// Checks, against the host's own listing of the directory the pattern names: the search gives
// each DOS-visible entry whose name matches the pattern's last part (an 8.3 wildcard: '?' any
// character or none at the end, '*' the rest of the name or extension) exactly once, in upper
// case, files always and directories only when the mask asks for them, with the directory
// attribute and the file's size; "." and ".." only in a subdirectory; the subdirectory search
// gives the same directories and nothing else; and a second search between the steps of the
// first changes neither.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz/scratch_dir.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_paths.h"

namespace {

std::string Root;

void SetUp() {
  Root = MakeFuzzScratchDir("kxfuzz");
  for (const char* d : {"/DIR", "/DIR/SUB", "/DIR/SUB.EXT", "/DIR/low", "/A.B", "/EMPTY", "/DIR/SUB/DEEP"})
    mkdir((Root + d).c_str(), 0755);
  const char* files[] = {"/FILE.TXT",
                         "/README",
                         "/X",
                         "/DIR/A.TXT",
                         "/DIR/AB.TXT",
                         "/DIR/ABC.T",
                         "/DIR/B",
                         "/DIR/B.",
                         "/DIR/mixed.Txt",
                         "/DIR/12345678.123",
                         "/DIR/too long name",
                         "/DIR/.hidden",
                         "/DIR/SUB/C.DAT",
                         "/A.B/Z.Z"};
  int n = 0;
  for (const char* f : files) std::ofstream(Root + f) << std::string(static_cast<std::size_t>(n++), 'x');
  symlink("FILE.TXT", (Root + "/DIR/LINK.TXT").c_str());
  symlink("NOWHERE", (Root + "/DIR/DANGLE.TXT").c_str());
  symlink("SUB", (Root + "/DIR/TOSUB").c_str());
  std::string error;
  if (!DosMountDrives("C=" + Root + ";D=" + Root + "/DIR", "", error)) std::abort();
  DosChDir("C:\\DIR");
}

// An 8.3 name or pattern as eleven characters: name and extension padded with blanks, '*'
// spread as '?' to the end of its part.
std::string Fcb(std::string_view s) {
  std::string out(11, ' ');
  std::size_t dot = s.find('.');
  std::string_view name = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(name, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool Matches(const std::string& pattern, const std::string& name) {
  if (name == "." || name == "..") {
    // The dots match a pattern all of whose name characters may stand for them.
    std::string p = Fcb(pattern);
    for (std::size_t i = 0; i < 11; ++i) {
      char want = i < name.size() ? '.' : ' ';
      if (p[i] != '?' && p[i] != want) return false;
    }
    return true;
  }
  std::string p = Fcb(pattern), n = Fcb(name);
  for (std::size_t i = 0; i < 11; ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

struct Entry {
  std::string name;
  bool directory = false;
  std::uint32_t size = 0;
  bool operator<(const Entry& o) const { return name < o.name; }
};

std::set<Entry> Collect(int first, std::uint8_t* dta, bool& twice) {
  std::set<Entry> got;
  twice = false;
  for (int err = first; err == 0; err = DosFindNext()) {
    Entry e{DtaEntryName(dta), (DtaEntryAttr(dta) & 0x10) != 0, DtaEntrySize(dta)};
    if (!got.insert(e).second) twice = true;
    if (got.size() > 100) std::abort();
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Root.empty()) SetUp();
  if (size > 512) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\n');
  std::string pattern = input.substr(0, cut);
  std::uint8_t mask =
      cut != std::string::npos && cut + 1 < input.size() ? static_cast<std::uint8_t>(input[cut + 1]) : 0x10;
  if (pattern.find('\0') != std::string::npos) return 0;

  std::uint8_t dta[DtaSize] = {};
  std::uint8_t* saved = DosGetDta();
  DosSetDta(dta);
  int first = DosFindFirst(pattern, mask);
  // Another search started and ended in the middle must not disturb this one.
  std::uint8_t other[DtaSize] = {};
  if (first == 0) {
    DosSetDta(other);
    bool ignored = false;
    Collect(DosFindFirst("C:\\DIR\\*.*", 0x10), other, ignored);
    DosSetDta(dta);
  }
  bool twice = false;
  std::set<Entry> got = Collect(first, dta, twice);
  DosFindClose(dta);
  if (twice) std::abort();
  if (first != 0 && first != 2 && first != 3 && first != 15 && first != 18) std::abort();

  // What the host holds in the directory the pattern names.
  std::size_t sep = pattern.find_last_of("\\/");
  if (sep == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') sep = 1;
  std::string dir = sep == std::string::npos ? "." : pattern.substr(0, sep + 1);
  std::string last = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  std::string ulast;
  for (char c : last) ulast += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DosResolved where;
  bool listable = DosResolve(dir, where) == 0 && where.isDirectory && !ulast.empty() &&
                  ulast.substr(0, ulast.find('.')) != "NUL" && mask != 0x08 &&
                  ulast.find_first_of("\\/:") == std::string::npos;
  if (!listable) {
    DosSetDta(saved);
    return 0;
  }
  std::set<Entry> want;
  bool subdirectory = where.dosPath.size() > 3;
  if (subdirectory && (mask & 0x10)) {
    for (const char* dots : {".", ".."}) {
      if (Matches(ulast, dots)) want.insert({dots, true, 0});
    }
  }
  if (DIR* d = opendir(where.hostPath.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = DosNameOfHost(e->d_name);
      struct stat st {};
      if (n.empty() || std::string(e->d_name) == "." || std::string(e->d_name) == "..") continue;
      if (stat((where.hostPath + "/" + e->d_name).c_str(), &st) != 0) continue;
      bool isDir = S_ISDIR(st.st_mode);
      if ((isDir && !(mask & 0x10)) || !Matches(ulast, n)) continue;
      want.insert({n, isDir, isDir ? 0u : static_cast<std::uint32_t>(st.st_size)});
    }
    closedir(d);
  }
  // Dots carry no size; the comparison is by name, then kind and size.
  auto same = [](const std::set<Entry>& a, const std::set<Entry>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i->name != j->name || i->directory != j->directory || (!i->directory && i->size != j->size))
        return false;
    }
    return true;
  };
  if (!same(got, want)) std::abort();
  if ((first == 0) != !want.empty()) std::abort();

  // The walk's search: the subdirectories alone, without the dots.
  bool listed = false;
  int sub = DosFindFirstSubdirectory(pattern, listed);
  std::set<Entry> dirs = Collect(sub, dta, twice);
  DosFindClose(dta);
  DosSetDta(saved);
  if (twice) std::abort();
  std::set<Entry> wantDirs;
  for (const Entry& e : want) {
    if (e.directory && e.name != "." && e.name != "..") wantDirs.insert({e.name, true, 0});
  }
  if ((mask & 0x10) && !same(dirs, wantDirs)) std::abort();
  return 0;
}
