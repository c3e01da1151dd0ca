// Whole-file writes and work files: what must not be left behind when the program ends early.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

constexpr int MaxTemporaries = 16;
// Fixed storage, so that a signal handler can walk it without the heap.
char Temporaries[MaxTemporaries][PATH_MAX];
unsigned Serial = 0;

}  // namespace

DosEndingSignalsHeld::DosEndingSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &previous);
}

DosEndingSignalsHeld::~DosEndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

int DosCreateHostTemporary(const std::string& hostPath, unsigned mode) {
  DosEndingSignalsHeld held;
  int fd =
      open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd >= 0) DosRegisterTemporary(hostPath);
  return fd;
}

void DosRegisterTemporary(const std::string& hostPath) {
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

void DosForgetTemporary(const std::string& hostPath) {
  for (auto& slot : Temporaries) {
    if (slot[0] != 0 && hostPath == slot) slot[0] = 0;
  }
}

void DosRemoveTemporaries() {
  for (auto& slot : Temporaries) {
    if (slot[0] != 0) {
      unlink(slot);
      slot[0] = 0;
    }
  }
}

namespace {

// Makes and notes a temporary in a host directory: its descriptor, or -1 with errno set.
int MakeTemporary(const std::string& dir, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = DosTemporaryName(dir, std::to_string(++Serial));
    int fd = DosCreateHostTemporary(temp, mode);
    if (fd < 0 && errno == EEXIST) continue;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int DosCreateWhole(DosFile& f, std::string_view path) {
  f = DosFile{};
  std::string target;
  bool exists = false, device = false;
  if (int err = DosCreateTarget(path, target, exists, device)) return err;
  if (device) return DosCreate(f, path);
  struct stat st {};
  mode_t mode = DosNewFileMode(target);
  if (exists && stat(target.c_str(), &st) == 0) {
    // DOS refuses to create over a read-only file; so do we, before writing anything.
    if (DosReadOnly(target)) return DosErrAccessDenied;
    mode = st.st_mode & 07777;
  }
  std::string temp;
  int fd = MakeTemporary(target.substr(0, target.rfind('/')), mode, temp);
  if (fd < 0) return errno == EEXIST ? DosErrAccessDenied : DosErrorFromErrno(errno, temp);
  if (exists) (void)fchmod(fd, mode);
  f.fd = fd;
  f.hostPath = temp;
  f.replaces = target;
  return 0;
}

int DosOwnCopy(const std::string& hostPath) {
  int in = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return DosErrorFromErrno(errno, hostPath);
  struct stat st {};
  if (fstat(in, &st) != 0) {
    int err = DosErrorFromIo(errno);
    close(in);
    return err;
  }
  std::string temp;
  int out = MakeTemporary(hostPath.substr(0, hostPath.rfind('/')), st.st_mode & 07777, temp);
  if (out < 0) {
    int err = errno == EEXIST ? DosErrAccessDenied : DosErrorFromErrno(errno, temp);
    close(in);
    return err;
  }
  bool ok = DosCopyHostData(in, out);
  int saved = errno;
  close(in);
  if (ok) {
    (void)fchmod(out, st.st_mode & 07777);
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    (void)futimens(out, ts);
  }
  if (close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), hostPath.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) unlink(temp.c_str());
  DosForgetTemporary(temp);
  return ok ? 0 : DosErrorFromErrno(saved, hostPath);
}

int DosSeparate(std::string_view path) {
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  if (w.last.empty()) return DosErrAccessDenied;
  if (!w.lastValid) return DosErrFileNotFound;
  if (DosIsNulName(w.last)) return 0;
  std::string host;
  struct stat st {};
  if (int lk = DosLookup(w.hostDir, w.last, host, st)) return lk;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  struct stat own {};
  if (lstat(host.c_str(), &own) != 0) return DosErrorFromErrno(errno, host);
  if (!S_ISLNK(own.st_mode) && own.st_nlink <= 1) return 0;
  if (DosReadOnly(host)) return DosErrAccessDenied;
  return DosOwnCopy(host);
}

void DosAbandon(DosFile& f) {
  if (!f.IsOpen()) return;
  if (f.fd >= 0) close(f.fd);
  if (!f.replaces.empty()) (void)DosFinishWhole(f, DosErrAccessDenied);
  f = DosFile{};
}

int DosFinishWhole(DosFile& f, int err) {
  if (err == 0 && rename(f.hostPath.c_str(), f.replaces.c_str()) != 0)
    err = DosErrorFromErrno(errno, f.replaces);
  if (err != 0) unlink(f.hostPath.c_str());
  DosForgetTemporary(f.hostPath);
  // A work file that stood under the target's name is gone now; what is there is finished.
  if (err == 0) DosForgetTemporary(f.replaces);
  return err;
}

int DosCreateWorkFile(DosFile& f, std::string_view path) {
  DosEndingSignalsHeld held;
  int err = DosCreate(f, path);
  if (err == 0 && !f.device) DosRegisterTemporary(f.hostPath);
  return err;
}

void DosRaiseDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void DosEndBySignal(int sig) {
  DosRemoveTemporaries();
  DosRaiseDefault(sig);
}

void DosEndOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = DosEndBySignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}
