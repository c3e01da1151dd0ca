// One writer at a time in a directory.
#include "platform/host/directory_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/temporaries.h"

namespace {

struct HeldLock {
  int fd = -1;      // the directory, or its lock file when it cannot be listed
  int fileFd = -1;  // its lock file as well, when there is one
  bool listable = true;
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
};

// A directory that may be written but not listed (mode 0311) cannot be opened to be locked:
// its lock is this file in it instead (no DOS name, so DOS never sees it). Runs that can list
// the directory take the file's lock too when the file is there.
constexpr const char* LockFileName = "/.kxsetup.lock";

// flock, again after a signal: 0, or the errno.
int Flock(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Whether the directory's lock file is still the file open on fd.
bool StillNamed(const std::string& hostDir, int fd) {
  struct stat open {
  }, named{};
  return fstat(fd, &open) == 0 && lstat((hostDir + LockFileName).c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Opens the directory's lock file (made when create): its descriptor, or -1 with errno set.
// Only a plain file, never through a link, never a FIFO that would block.
int OpenLockFile(const std::string& hostDir, bool create) {
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = open((hostDir + LockFileName).c_str(), flags, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// flock belongs to an open file, so a second open of the same directory by this process would
// be turned away by the first: a directory already held is recognised by device and inode.
std::vector<HeldLock> Held;

}  // namespace

int LockHostDirectory(const std::string& hostDir) {
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool listable = fd >= 0;
  if (!listable && errno != EACCES) return errno;
  struct stat st {};
  if (listable ? fstat(fd, &st) != 0 : stat(hostDir.c_str(), &st) != 0) {
    int err = errno;
    if (listable) close(fd);
    return err;
  }
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  for (const HeldLock& h : Held) {
    if (h.dev == st.st_dev && h.ino == st.st_ino) {
      if (listable) close(fd);
      return 0;
    }
  }
  int fileFd = -1;
  if (!listable) {
    // Not to be listed: the lock file, made when missing. Not even that: refused by the caller,
    // never run unguarded.
    fd = OpenLockFile(hostDir, true);
    if (fd < 0) return errno;
  } else {
    fileFd = OpenLockFile(hostDir, false);
  }
  int rc = Flock(fd);
  if (rc == 0 && fileFd >= 0) rc = Flock(fileFd);
  // The holder removes the lock file when it lets go: a lock taken on a file that has lost its
  // name meanwhile is no lock, and the file is made afresh.
  for (int again = 0; rc == 0 && !listable && !StillNamed(hostDir, fd) && again < 8; ++again) {
    close(fd);
    fd = OpenLockFile(hostDir, true);
    if (fd < 0) return errno;
    rc = Flock(fd);
  }
  if (rc == EWOULDBLOCK) {
    close(fd);
    if (fileFd >= 0) close(fileFd);
    return EWOULDBLOCK;
  }
  // A file system without locks keeps the old way: the run goes on unguarded.
  if (rc != 0) {
    close(fd);
    if (fileFd >= 0) close(fileFd);
    return 0;
  }
  Held.push_back({fd, fileFd, listable, hostDir, st.st_dev, st.st_ino});
  // Nobody else writes here now: what a writer that is gone left behind can go.
  if (listable) SweepTemporariesAgain(hostDir);
  return 0;
}

std::size_t HostLocksHeld() { return Held.size(); }

void UnlockHostDirectories(std::size_t keep) {
  while (Held.size() > keep) {
    HeldLock& h = Held.back();
    // A lock file of ours goes while its lock is still held (see LockHostDirectory).
    if (!h.listable && StillNamed(h.dir, h.fd)) unlink((h.dir + LockFileName).c_str());
    close(h.fd);
    if (h.fileFd >= 0) close(h.fileFd);
    Held.pop_back();
  }
}
