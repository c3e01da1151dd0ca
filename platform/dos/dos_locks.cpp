// One writer at a time in a directory, and the temporaries that writers killed on the way
// left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <set>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

struct HeldLock {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

// flock belongs to an open file, so a second open of the same directory by this process would
// be turned away by the first: a directory already held is recognised by device and inode.
std::vector<HeldLock> Held;
std::set<std::string> Swept;

// The creator's process id of a temporary named ".kx<PID>.<tag>.tmp" (a tool may add a
// suffix of its own after ".tmp"); 0 for any other name.
pid_t TemporaryOwner(const char* name) {
  if (name[0] != '.' || name[1] != 'k' || name[2] != 'x') return 0;
  const char* p = name + 3;
  long long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    pid = pid * 10 + (*p - '0');
    if (pid > INT_MAX) return 0;
    ++p;
  }
  if (p == digits || *p != '.') return 0;
  std::string_view rest(p);
  std::size_t tmp = rest.find(".tmp");
  // ".tmp" ends the tag, alone or before the tool's own suffix.
  while (tmp != std::string_view::npos && tmp + 4 < rest.size() && rest[tmp + 4] != '.')
    tmp = rest.find(".tmp", tmp + 1);
  if (tmp == std::string_view::npos || tmp == 0) return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string DosTemporaryName(const std::string& hostDir, std::string_view tag) {
  return hostDir + "/.kx" + std::to_string(getpid()) + "." + std::string(tag) + ".tmp";
}

void DosSweepTemporaries(const std::string& hostDir) {
  if (!Swept.insert(hostDir).second) return;
  int dirFd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  uid_t me = geteuid();
  while (dirent* e = readdir(dir)) {
    pid_t owner = TemporaryOwner(e->d_name);
    if (owner == 0 || !ProcessGone(owner)) continue;
    // Only a plain file of ours: a link is never followed nor removed, another user's file
    // never touched.
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    (void)unlinkat(dirFd, e->d_name, 0);
  }
  closedir(dir);
}

int DosLockDirectory(std::string_view path, std::string& hostDir) {
  DosResolved r;
  if (int err = DosResolve(path, r)) return err;
  if (!r.isDirectory) return DosErrPathNotFound;
  hostDir = r.hostPath;
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, hostDir);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = DosErrorFromErrno(errno, hostDir);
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
    return DosErrLockViolation;
  }
  // A file system without locks keeps the old way: the run goes on unguarded.
  if (rc != 0) {
    close(fd);
    return 0;
  }
  Held.push_back({fd, st.st_dev, st.st_ino});
  // Nobody else writes here now: what a writer that is gone left behind can go.
  Swept.erase(hostDir);
  DosSweepTemporaries(hostDir);
  return 0;
}

std::size_t DosLocksHeld() { return Held.size(); }

void DosUnlockDirectories(std::size_t keep) {
  while (Held.size() > keep) {
    close(Held.back().fd);
    Held.pop_back();
  }
}
