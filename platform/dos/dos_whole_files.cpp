// Whole-file writes and work files: files put in place only when whole, or removed when the
// program ends early.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/ending_signals.h"
#include "platform/host/host_copy.h"
#include "platform/host/host_sync.h"
#include "platform/host/sync_pool.h"
#include "platform/host/temporaries.h"

namespace {

unsigned Serial = 0;

// Host names that files closed by DosCloseLater are to take, not yet waited for.
std::vector<std::string> Pending;
// The first failure found while waiting for them before a look (DosSettleName): the next
// DosFinishWrites gives it.
int SettledError = 0;

std::string DirectoryOf(const std::string& hostPath) { return hostPath.substr(0, hostPath.rfind('/')); }

int WaitForPending() {
  int first = 0;
  for (const SyncPoolResult& r : SyncPoolWait()) {
    int err = r.err == 0 ? 0 : r.atRename ? DosErrorFromErrno(r.err, r.target) : DosErrorFromSync(r.err);
    if (!r.temp.empty()) {
      if (err == 0) HostNoteDirectory(DirectoryOf(r.target));
      ForgetTemporary(r.temp);
      // A work file that stood under the target's name is gone now; what is there is finished.
      if (err == 0) ForgetTemporary(r.target);
    }
    if (err != 0 && first == 0) first = err;
  }
  Pending.clear();
  return first;
}

// Makes and notes a temporary in a host directory: its descriptor, or -1 with errno set.
int MakeTemporary(const std::string& dir, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryPath(dir, std::to_string(++Serial));
    int fd = CreateTemporary(temp, mode);
    if (fd < 0 && errno == EEXIST) continue;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// A file the user may write in a directory the user may not: truncated and written in place,
// as DOS would, but only a plain file of one name, so that nothing is written through a link
// or another name of it.
int CreateInPlace(DosFile& f, const std::string& target) {
  struct stat own {};
  if (lstat(target.c_str(), &own) != 0) return DosErrorFromErrno(errno, target);
  if (!S_ISREG(own.st_mode) || own.st_nlink > 1 || access(target.c_str(), W_OK) != 0)
    return DosErrAccessDenied;
  int fd = open(target.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, target);
  f.fd = fd;
  f.hostPath = target;
  f.syncAtClose = true;
  return 0;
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
  if (fd < 0 && errno == EACCES && exists) return CreateInPlace(f, target);
  if (fd < 0) return errno == EEXIST ? DosErrAccessDenied : DosErrorFromErrno(errno, temp);
  if (exists) (void)fchmod(fd, mode);
  f.fd = fd;
  f.hostPath = temp;
  f.replaces = target;
  f.syncAtClose = true;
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
  bool ok = HostCopyRest(in, out);  // ENOSPC for a write that took nothing
  int saved = errno;
  close(in);
  if (ok) {
    (void)fchmod(out, st.st_mode & 07777);
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    (void)futimens(out, ts);
  }
  if (ok && !HostSyncFile(out)) {
    ok = false;
    saved = errno;
  }
  if (close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), hostPath.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (ok) HostNoteDirectory(hostPath.substr(0, hostPath.rfind('/')));
  if (!ok) unlink(temp.c_str());
  ForgetTemporary(temp);
  if (ok) return 0;
  return saved == ENOSPC || saved == EDQUOT || saved == EFBIG ? DosErrorFromSync(saved)
                                                              : DosErrorFromErrno(saved, hostPath);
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
  if (err == 0) HostNoteDirectory(f.replaces.substr(0, f.replaces.rfind('/')));
  ForgetTemporary(f.hostPath);
  // A work file that stood under the target's name is gone now; what is there is finished.
  if (err == 0) ForgetTemporary(f.replaces);
  return err;
}

int DosCloseLater(DosFile& f) {
  if (!f.IsOpen()) return DosErrInvalidHandle;
  if (f.fd < 0 || !f.syncAtClose) return DosClose(f);
  int err = DosBeforeClose(f);
  if (err != 0) {
    close(f.fd);
    if (!f.replaces.empty()) err = DosFinishWhole(f, err);
    f = DosFile{};
    return err;
  }
  // A file written in place has no temporary: it is only synced and closed.
  const std::string& target = f.replaces.empty() ? f.hostPath : f.replaces;
  // Two files for one name are put in place in the order they were written.
  if (SyncPoolHolds(target)) {
    int earlier = WaitForPending();
    if (SettledError == 0) SettledError = earlier;
  }
  SyncPoolFile(f.fd, f.replaces.empty() ? std::string() : f.hostPath, target);
  Pending.push_back(target);
  f = DosFile{};
  return 0;
}

int DosFinishWrites() {
  int err = Pending.empty() ? 0 : WaitForPending();
  if (SettledError != 0) err = SettledError;
  SettledError = 0;
  return err;
}

void DosSettleName(const std::string& hostDir, std::string_view dosName) {
  for (const std::string& target : Pending) {
    std::size_t slash = target.rfind('/');
    if (slash != hostDir.size() || target.compare(0, slash, hostDir) != 0) continue;
    if (dosName.empty() || DosNameOfHost(std::string_view(target).substr(slash + 1)) == dosName) {
      int err = WaitForPending();
      if (SettledError == 0) SettledError = err;
      return;
    }
  }
}

int DosCreateWorkFile(DosFile& f, std::string_view path) {
  EndingSignalsHeld held;
  int err = DosCreate(f, path);
  if (err == 0 && !f.device) RegisterTemporary(f.hostPath);
  return err;
}
