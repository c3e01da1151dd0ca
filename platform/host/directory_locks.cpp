// One writer at a time in a directory.
#include "platform/host/directory_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "platform/host/temporaries.h"

namespace {

struct HeldLock {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

// flock belongs to an open file, so a second open of the same directory by this process would
// be turned away by the first: a directory already held is recognised by device and inode.
std::vector<HeldLock> Held;

}  // namespace

int LockHostDirectory(const std::string& hostDir) {
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return err;
  }
  for (const HeldLock& h : Held) {
    if (h.dev == st.st_dev && h.ino == st.st_ino) {
      close(fd);
      return 0;
    }
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return EWOULDBLOCK;
  }
  // A file system without locks keeps the old way: the run goes on unguarded.
  if (rc != 0) {
    close(fd);
    return 0;
  }
  Held.push_back({fd, st.st_dev, st.st_ino});
  // Nobody else writes here now: what a writer that is gone left behind can go.
  SweepTemporariesAgain(hostDir);
  return 0;
}

std::size_t HostLocksHeld() { return Held.size(); }

void UnlockHostDirectories(std::size_t keep) {
  while (Held.size() > keep) {
    close(Held.back().fd);
    Held.pop_back();
  }
}
