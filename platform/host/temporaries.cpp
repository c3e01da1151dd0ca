// Temporaries: what must not be left behind when the program ends early (also by a signal),
// and what writers that died on the way left behind.
#include "platform/host/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>

#include "platform/host/ending_signals.h"

namespace {

constexpr int MaxTemporaries = 16;
// Fixed storage, so that a signal handler can walk it without the heap. Each noted file is
// held open with an advisory lock on it while it is noted (-1: none): the sweep of another
// process leaves a temporary alone while its lock is held, whatever its name says.
char Temporaries[MaxTemporaries][PATH_MAX];
int LockFds[MaxTemporaries] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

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

// A process of this namespace that still runs: not gone, and no zombie (which holds nothing).
bool ProcessRuns(pid_t pid) {
  if (ProcessGone(pid)) return false;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no /proc: taken as running
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return true;
  buf[n] = 0;
  const char* close = std::strrchr(buf, ')');
  return close == nullptr || close[1] != ' ' || (close[2] != 'Z' && close[2] != 'X');
}

// Takes the temporary's lock on an open descriptor; false when another holds it. A file system
// without locks answers yes: the name's process id is all there is to go by then.
bool TakeLock(int fd, bool& noLocks) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  noLocks = rc != 0 && errno != EWOULDBLOCK;
  return rc == 0 || noLocks;
}

void Note(const std::string& hostPath, int lockFd) {
  if (hostPath.size() >= PATH_MAX || hostPath.empty()) {
    if (lockFd >= 0) close(lockFd);
    return;
  }
  for (int i = 0; i < MaxTemporaries; ++i) {
    char* slot = Temporaries[i];
    if (slot[0] == 0) {
      LockFds[i] = lockFd;
      // The first byte goes in last: a handler never sees a half-written name as taken.
      std::memcpy(slot + 1, hostPath.c_str() + 1, hostPath.size());
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot[0] = hostPath[0];
      return;
    }
  }
  if (lockFd >= 0) close(lockFd);
}

}  // namespace

std::string TemporaryPath(const std::string& hostDir, std::string_view tag) {
  return hostDir + "/.kx" + std::to_string(getpid()) + "." + std::string(tag) + ".tmp";
}

int CreateTemporary(const std::string& hostPath, unsigned mode) {
  EndingSignalsHeld held;
  int fd =
      open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd >= 0) {
    bool noLocks = false;
    TakeLock(fd, noLocks);
    // A second descriptor of the same open file keeps the lock when the caller closes its own.
    Note(hostPath, fcntl(fd, F_DUPFD_CLOEXEC, 0));
  }
  return fd;
}

void RegisterTemporary(const std::string& hostPath) {
  // Locked when it is there (a second name, a work file); one noted before it exists is judged
  // by its name until then.
  int fd = open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    bool noLocks = false;
    TakeLock(fd, noLocks);
  }
  Note(hostPath, fd);
}

void ForgetTemporary(const std::string& hostPath) {
  for (int i = 0; i < MaxTemporaries; ++i) {
    if (Temporaries[i][0] != 0 && hostPath == Temporaries[i]) {
      Temporaries[i][0] = 0;
      if (LockFds[i] >= 0) close(LockFds[i]);
      LockFds[i] = -1;
    }
  }
}

void RemoveTemporaries() {
  for (int i = 0; i < MaxTemporaries; ++i) {
    if (Temporaries[i][0] != 0) {
      unlink(Temporaries[i]);
      Temporaries[i][0] = 0;
      if (LockFds[i] >= 0) close(LockFds[i]);
      LockFds[i] = -1;
    }
  }
}

void SweepTemporaries(const std::string& hostDir) {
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
    // A writer of this namespace that runs may be between making its file and locking it.
    if (owner == 0 || ProcessRuns(owner)) continue;
    // Only a plain file of ours: a link is never followed nor removed, another user's file
    // never touched.
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    // Its writer holds its lock while it exists, whichever namespace the writer is in (where
    // the name's process id means nothing): only a file whose lock is free goes.
    int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    bool noLocks = false;
    struct stat held {
    }, now{};
    bool free = TakeLock(fd, noLocks) && (!noLocks || ProcessGone(owner)) && fstat(fd, &held) == 0 &&
                fstatat(dirFd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == now.st_dev &&
                held.st_ino == now.st_ino;
    if (free) (void)unlinkat(dirFd, e->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

void SweepTemporariesAgain(const std::string& hostDir) {
  Swept.erase(hostDir);
  SweepTemporaries(hostDir);
}

void EndBySignal(int sig) {
  RemoveTemporaries();
  RaiseSignalDefault(sig);
}

void EndOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = EndBySignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}
