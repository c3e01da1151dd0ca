#include "platform/host/host_sync.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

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
