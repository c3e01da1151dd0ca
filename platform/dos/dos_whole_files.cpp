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

// Holds off the signals that end the program, so that a file is never made without its
// name being noted (nor noted without being made).
struct EndingSignalsHeld {
  sigset_t previous;
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &previous);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

}  // namespace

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
  std::string dir = target.substr(0, target.rfind('/'));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A leading dot is no DOS name: the temporary is invisible to DOS.
    char name[64];
    std::snprintf(name, sizeof name, "/.kx%ld.%u.tmp", static_cast<long>(getpid()), ++Serial);
    std::string temp = dir + name;
    EndingSignalsHeld held;
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return DosErrorFromErrno(errno, temp);
    DosRegisterTemporary(temp);
    if (exists) (void)fchmod(fd, mode);
    f.fd = fd;
    f.hostPath = temp;
    f.replaces = target;
    return 0;
  }
  return DosErrAccessDenied;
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
  EndingSignalsHeld held;
  int err = DosCreate(f, path);
  if (err == 0 && !f.device) DosRegisterTemporary(f.hostPath);
  return err;
}
