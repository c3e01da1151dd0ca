// Temporaries: what must not be left behind when the program ends early (also by a signal),
// and what writers that died on the way left behind.
#include "platform/host/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <set>

#include "platform/host/ending_signals.h"

namespace {

constexpr int MaxTemporaries = 16;
// Fixed storage, so that a signal handler can walk it without the heap.
char Temporaries[MaxTemporaries][PATH_MAX];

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

std::string TemporaryPath(const std::string& hostDir, std::string_view tag) {
  return hostDir + "/.kx" + std::to_string(getpid()) + "." + std::string(tag) + ".tmp";
}

int CreateTemporary(const std::string& hostPath, unsigned mode) {
  EndingSignalsHeld held;
  int fd =
      open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd >= 0) RegisterTemporary(hostPath);
  return fd;
}

void RegisterTemporary(const std::string& hostPath) {
  if (hostPath.size() >= PATH_MAX || hostPath.empty()) return;
  for (auto& slot : Temporaries) {
    if (slot[0] == 0) {
      // The first byte goes in last: a handler never sees a half-written name as taken.
      std::memcpy(slot + 1, hostPath.c_str() + 1, hostPath.size());
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot[0] = hostPath[0];
      return;
    }
  }
}

void ForgetTemporary(const std::string& hostPath) {
  for (auto& slot : Temporaries) {
    if (slot[0] != 0 && hostPath == slot) slot[0] = 0;
  }
}

void RemoveTemporaries() {
  for (auto& slot : Temporaries) {
    if (slot[0] != 0) {
      unlink(slot);
      slot[0] = 0;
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
