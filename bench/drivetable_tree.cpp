#include "drivetable_tree.h"

#include <sys/stat.h>
#include <cmath>
#include <cstdio>

namespace {

// Cuts path back to `keep` characters, appends one name and makes the directory.
bool Make(std::string& path, std::size_t keep, const char* format, int n) {
  char name[16];
  std::snprintf(name, sizeof name, format, n);
  path.resize(keep);
  path += name;
  return mkdir(path.c_str(), 0755) == 0;
}

}  // namespace

int MakeTree(const std::string& root, int count) {
  constexpr int Tops = 100;
  if (count < 0 || count > 50'000'000) return -1;
  int tops = count < Tops ? count : Tops;
  int made = 0;
  std::string path = root;
  path.reserve(root.size() + 32);
  for (int t = 0; t < tops; ++t) {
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
