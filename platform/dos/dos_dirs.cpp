// Making and removing directories, deleting and renaming files.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/temporaries.h"

// Resolves the parent directory first, then requires the last name to be free before making it on
// the host.
int DosMkDir(std::string_view path) {
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  if (w.last.empty() || DosIsNulName(w.last)) return DosErrAccessDenied;
  if (!w.lastValid) return DosErrPathNotFound;
  // The leading backslash counts: a path of 64 characters passes, one of 65 is refused before
  // anything is made.
  if (DosJoin(w.dosDir, w.last).size() > DosMaxPath) return DosErrPathNotFound;
  std::string host;
  struct stat st {};
  // Success means the name is taken; only "file not found" lets the call go on.
  int lk = DosLookup(w.hostDir, w.last, host, st);
  if (lk == 0) return DosErrAccessDenied;
  if (lk != DosErrFileNotFound) return lk;
  host = w.hostDir + "/" + w.last;
  if (mkdir(host.c_str(), 0777) != 0) return DosErrorFromErrno(errno, host);
  return 0;
}

int DosRmDir(std::string_view path) {
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  std::string dosDir = w.dosDir;
  std::string host = w.hostDir;
  // With no last name the path ended on a directory the walk already resolved, so dosDir and
  // hostDir stand as they are.
  if (!w.last.empty()) {
    struct stat st {};
    if (!w.lastValid || DosIsNulName(w.last)) return DosErrPathNotFound;
    int lk = DosLookup(w.hostDir, w.last, host, st);
    if (lk != 0 && lk != DosErrFileNotFound) return lk;
    if (lk != 0 || !S_ISDIR(st.st_mode)) return DosErrPathNotFound;
    dosDir = DosJoin(dosDir, w.last);
  }
  if (dosDir == "\\") return DosErrAccessDenied;
  // cwd is held without its leading backslash, so "\A\B" is compared as "A\B". A parent of the
  // current directory passes here, but rmdir refuses it because it is not empty.
  if (dosDir.substr(1) == DosDrives[w.drive].cwd) return DosErrCurrentDir;
  if (rmdir(host.c_str()) != 0) return DosErrorFromErrno(errno, host);
  return 0;
}

int DosDelete(std::string_view path) {
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  if (w.last.empty() || DosIsNulName(w.last)) return DosErrAccessDenied;
  if (!w.lastValid) return DosErrFileNotFound;
  std::string host;
  struct stat st {};
  if (int lk = DosLookup(w.hostDir, w.last, host, st)) return lk;
  // As on DOS, neither a directory nor a read-only file is deleted.
  if (S_ISDIR(st.st_mode) || DosReadOnly(host)) return DosErrAccessDenied;
  if (unlink(host.c_str()) != 0) return DosErrorFromErrno(errno, host);
  ForgetTemporary(host);
  return 0;
}

// The source is checked in full before the target, so when both are bad the source's error is
// returned.
int DosRename(std::string_view from, std::string_view to) {
  DosWalk a;
  if (int err = DosWalkPath(from, a)) return err;
  if (a.last.empty() || DosIsNulName(a.last)) return DosErrAccessDenied;
  if (!a.lastValid) return DosErrFileNotFound;
  std::string source;
  struct stat st {};
  if (int lk = DosLookup(a.hostDir, a.last, source, st)) return lk;

  DosWalk b;
  if (int err = DosWalkPath(to, b)) return err;
  // Compares drive letters, not host file systems: two drives on one host disk still count as
  // different devices.
  if (b.drive != a.drive) return DosErrNotSameDevice;
  if (b.last.empty() || DosIsNulName(b.last)) return DosErrAccessDenied;
  if (!b.lastValid) return DosErrPathNotFound;
  std::string existing;
  struct stat st2 {};
  int lk = DosLookup(b.hostDir, b.last, existing, st2);
  // The host's rename would silently replace an existing file, so a taken target name is refused
  // first.
  if (lk == 0) return DosErrAccessDenied;
  if (lk != DosErrFileNotFound) return lk;
  // DOS renames a directory only in place; files may move within the drive.
  if (S_ISDIR(st.st_mode) && b.dosDir != a.dosDir) return DosErrAccessDenied;
  std::string target = b.hostDir + "/" + b.last;
  if (std::rename(source.c_str(), target.c_str()) != 0) return DosErrorFromErrno(errno, target);
  return 0;
}
