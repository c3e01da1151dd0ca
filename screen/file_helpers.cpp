#include "screen/file_helpers.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/fatal_error.h"
#include "platform/runtime/program_exit.h"

void CurrentDirWithSlash(Text255& path) {
  int drive = DosGetDrive();
  std::string dir;
  if (DosGetCurDir(0, dir) != 0) dir.clear();
  path.Clear();
  path.Append(static_cast<char>('A' + drive));
  path.Append(":\\");
  path.Append(dir);
  if (path.Last() != '\\') path.Append('\\');
}

void SetFileStamp(std::string_view name, std::uint32_t stamp) {
  DosFile f;
  if (DosOpen(f, name, DosAccess::Read) != 0) return;
  DosSetFileTime(f, stamp);  // a rejected stamp leaves the file as it was
  Check(DosClose(f));
}

void ClaimDirectory(std::string_view dosDir) {
  Text255 dir(dosDir);
  // "D:\ZUMK\" names the directory; "D:\" is the root and keeps its backslash.
  if (dir.Length() > 3 && dir.Last() == '\\') dir.Truncate(dir.Length() - 1);
  std::string host;
  if (DosLockDirectory(dir.View(), host) != DosErrLockViolation) return;
  EndWithLine(ExitBusy, "kxsetup: another kxsetup is writing in " + std::string(dir.View()) + " (" + host +
                            "); nothing was changed");
}

std::size_t ClaimsHeld() { return DosLocksHeld(); }

void ReleaseDirectories(std::size_t keep) { DosUnlockDirectories(keep); }
