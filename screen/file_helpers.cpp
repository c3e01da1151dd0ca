/*
 * Builds the current drive and directory into a path prefix, and stamps a file by name through a
 * handle opened for reading.
 */
#include "screen/file_helpers.h"

#include <string>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/fatal_error.h"

void CurrentDirWithSlash(Text255& path) {
  int drive = DosGetDrive();
  std::string dir;
  // A failed call gives the drive's root, whose backslash is already there.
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
