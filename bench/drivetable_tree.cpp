/*
 * Builds the tree depth first in one path buffer that is cut back and extended for each name:
 * MakeTree shares out the count, Make creates a directory, and MakeFiles fills it by FilesEach,
 * set beforehand. A name that already exists ends the run with -1, and what was made until then
 * stays on disk.
 */
#include "drivetable_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>

namespace {

int FilesEach = 0;

// Empty files F000.TXT ... in the directory path names; path is left as it was.
bool MakeFiles(std::string& path) {
  std::size_t keep = path.size();
  for (int f = 0; f < FilesEach; ++f) {
    char name[24];
    std::snprintf(name, sizeof name, "/F%03d.TXT", f);
    path += name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    path.resize(keep);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

// Cuts path back to `keep` characters, appends one name and makes the directory and its files.
bool Make(std::string& path, std::size_t keep, const char* format, int n) {
  char name[16];
  std::snprintf(name, sizeof name, format, n);
  path.resize(keep);
  path += name;
  return mkdir(path.c_str(), 0755) == 0 && MakeFiles(path);
}

}  // namespace

int MakeTree(const std::string& root, int count, int files) {
  constexpr int Tops = 100;
  if (count < 0 || count > 50'000'000 || files < 0 || files > 999) return -1;
  FilesEach = files;
  int tops = count < Tops ? count : Tops;
  int made = 0;
  std::string path = root;
  path.reserve(root.size() + 32);
  for (int t = 0; t < tops; ++t) {
    // The top counts in its own share: of 250, the first 50 tops get 3 each, so 2 below, and the
    // others 1 below. A count of 0 gives no tops, so the loop never divides by zero.
    int below = count / tops + (t < count % tops ? 1 : 0) - 1;
    if (!Make(path, root.size(), "/T%03d", t)) return -1;
    ++made;
    std::size_t top = path.size();
    if (below <= 999) {
      for (int s = 0; s < below; ++s, ++made) {
        if (!Make(path, top, "/S%03d.DIR", s)) return -1;
      }
      continue;
    }
    // The square root keeps both levels narrow: 1000 below gives up to 32 leaves in each of 31
    // directories, and the largest count gives 708, still three digits.
    int leaves = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(below))));
    for (int s = 0, left = below; left > 0; ++s) {
      if (!Make(path, top, "/S%03d.DIR", s)) return -1;
      ++made;
      --left;
      std::size_t mid = path.size();
      for (int u = 0; u < leaves && left > 0; ++u, --left, ++made) {
        if (!Make(path, mid, "/U%03d.DIR", u)) return -1;
      }
    }
  }
  return made;
}
