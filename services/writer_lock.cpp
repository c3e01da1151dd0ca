#include "services/writer_lock.h"

#include <string>

#include "common/text.h"
#include "platform/dos/dos_locks.h"
#include "platform/host/directory_locks.h"
#include "platform/runtime/fatal_error.h"
#include "platform/runtime/program_exit.h"

void LockDirectoryForWriting(std::string_view dosDir) {
  Text255 dir(dosDir);
  // "D:\ZUMK\" names the directory; "D:\" is the root and keeps its backslash.
  if (dir.Length() > 3 && dir.Last() == '\\') dir.Truncate(dir.Length() - 1);
  std::string host;
  if (DosLockDirectory(dir.View(), host) != DosErrLockViolation) return;
  EndWithLine(ExitBusy, "kxsetup: another kxsetup is writing in " + std::string(dir.View()) + " (" + host +
                            "); nothing was changed");
}

std::size_t WriterLocksHeld() { return HostLocksHeld(); }

void ReleaseWriterLocks(std::size_t keep) { UnlockHostDirectories(keep); }
