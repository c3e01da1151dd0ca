// One writer at a time in a directory named by a DOS path.
#include "platform/dos/dos_locks.h"

#include <cerrno>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/directory_locks.h"

int DosLockDirectory(std::string_view path, std::string& hostDir) {
  DosResolved r;
  if (int err = DosResolve(path, r)) return err;
  if (!r.isDirectory) return DosErrPathNotFound;
  hostDir = r.hostPath;
  int err = LockHostDirectory(hostDir);
  if (err == EWOULDBLOCK) return DosErrLockViolation;
  return err == 0 ? 0 : DosErrorFromErrno(err, hostDir);
}
