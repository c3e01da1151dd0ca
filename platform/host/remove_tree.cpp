#include "platform/host/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// What `name` in the directory parentFd holds is removed, then the directory itself. Entries
// are unlinked while the directory is read, which may hide some from that reading: the
// directory is read again until one reading finds nothing more to remove.
bool RemoveIn(int parentFd, const char* name) {
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
      close(fd);
    } else {
      for (bool removed = true; removed;) {
        removed = false;
        rewinddir(d);
        while (dirent* e = readdir(d)) {
          if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
          if (unlinkat(fd, e->d_name, 0) == 0 || (errno == EISDIR && RemoveIn(fd, e->d_name))) removed = true;
        }
      }
      closedir(d);
    }
  }
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool RemoveTree(const std::string& dir) { return !dir.empty() && RemoveIn(AT_FDCWD, dir.c_str()); }
