#include "platform/host/host_sync.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr int MaxNoted = 16;
std::string Noted[MaxNoted];
int NotedCount = 0;

}  // namespace

bool HostSyncFile(int fd) {
  int r = 0;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool HostSyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = HostSyncFile(fd);
  int saved = errno;
  close(fd);
  // Some file systems (and some FUSE ones) cannot sync a directory: nothing more to be done.
  if (!ok && (saved == EINVAL || saved == EROFS || saved == ENOTSUP)) return true;
  errno = saved;
  return ok;
}

void HostNoteDirectory(const std::string& given) {
  const std::string dir = given.empty() ? "/" : given;  // the part before the slash of "/NAME"
  for (int i = 0; i < NotedCount; ++i) {
    if (Noted[i] == dir) return;
  }
  if (NotedCount == MaxNoted) {
    (void)HostSyncDirectory(dir);
    return;
  }
  Noted[NotedCount++] = dir;
}

bool HostSyncDirectories() {
  bool ok = true;
  int saved = 0;
  for (int i = 0; i < NotedCount; ++i) {
    if (!HostSyncDirectory(Noted[i]) && ok) {
      ok = false;
      saved = errno;
    }
    Noted[i].clear();
  }
  NotedCount = 0;
  if (!ok) errno = saved;
  return ok;
}
