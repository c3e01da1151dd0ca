// DOS paths to host paths: drive letter, current directory, '.' and '..', and the error
// numbers of host failures.
#include <sys/stat.h>
#include <cerrno>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"

namespace {

// Turns a DOS path into a host path in two stages: the text is reduced to a drive and a canonical
// list of directory names, then each name is looked up below the drive's host root. DosResolve
// runs both stages and then looks up the last component, which may be missing. Mounted roots and
// current directories come from the shared DosDrives table. Separate functions turn host errno
// values into DOS error numbers.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string DosJoin(const std::string& dosDir, std::string_view name) {
  std::string out = dosDir;
  // The root already ends in its separator: "\" and "A.TXT" give "\A.TXT", "\BBS" and "A.TXT" give
  // "\BBS\A.TXT".
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return out;
}

int DosWalkText(std::string_view path, DosWalk& w, std::vector<std::string>& dirs) {
  w = DosWalk{};
  dirs.clear();
  int drive = DosCurrentDrive;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = DosUpper(path[0]);
    if (letter < 'A' || letter > 'Z') return DosErrInvalidDrive;
    drive = letter - 'A';
    path.remove_prefix(2);
  }
  if (!DosMounted(drive)) return DosErrInvalidDrive;
  w.drive = drive;

  // The canonical directory is worked out on the text alone, as DOS does: '..' never asks
  // the host, and at the root it stays there.
  if (path.empty() || !IsSeparator(path.front())) dirs = DosSplitPath(DosDrives[drive].cwd);
  std::vector<std::string> parts = DosSplitPath(path);
  // A trailing separator leaves the last part among the directories: from the root, "SUB\" gives
  // dosDir "\SUB" and an empty last, "SUB" gives "\" and last "SUB".
  if (!parts.empty() && !path.empty() && !IsSeparator(path.back())) {
    std::string last = DosNormalName(parts.back());
    if (last != "." && last != "..") {
      w.last = last;
      // Only noted here, so that DosResolve reports a missing directory (3) before a bad last name
      // (2).
      w.lastValid = DosValidName(last);
      parts.pop_back();
    }
  }
  // With the current directory "BBS\FILES", "..\X\Y.TXT" drops FILES and adds X, giving "\BBS\X".
  for (const std::string& raw : parts) {
    std::string part = DosNormalName(raw);
    if (part == ".") continue;
    if (part == "..") {
      if (!dirs.empty()) dirs.pop_back();
      continue;
    }
    if (!DosValidName(part)) return DosErrPathNotFound;
    dirs.push_back(part);
  }

  w.dosDir = "\\";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) w.dosDir += '\\';
    w.dosDir += dirs[i];
  }
  // The length includes the leading '\' but neither the drive letter nor the last component.
  if (w.dosDir.size() > DosMaxPath) return DosErrPathNotFound;
  return 0;
}

int DosWalkHost(DosWalk& w, const std::vector<std::string>& dirs) {
  w.hostDir = DosDrives[w.drive].root;
  for (const std::string& d : dirs) {
    std::string next;
    struct stat st {};
    int lk = DosLookup(w.hostDir, d, next, st);
    // Running out of handles or memory is passed on as it is; a missing directory's 2 becomes 3
    // below.
    if (lk != 0 && lk != DosErrFileNotFound) return lk;
    if (lk != 0 || !S_ISDIR(st.st_mode)) return DosErrPathNotFound;
    w.hostDir = next;
  }
  return 0;
}

int DosWalkPath(std::string_view path, DosWalk& w) {
  std::vector<std::string> dirs;
  if (int err = DosWalkText(path, w, dirs)) return err;
  return DosWalkHost(w, dirs);
}

int DosResolve(std::string_view path, DosResolved& out) {
  out = DosResolved{};
  DosWalk w;
  if (int err = DosWalkPath(path, w)) return err;
  out.drive = w.drive;
  std::string prefix = std::string(1, static_cast<char>('A' + w.drive)) + ":";
  if (w.last.empty()) {
    out.dosPath = prefix + w.dosDir;
    out.hostPath = w.hostDir;
    out.exists = true;
    out.isDirectory = true;
    return 0;
  }
  if (!w.lastValid) return DosErrFileNotFound;  // no such name can exist on DOS
  out.dosPath = prefix + DosJoin(w.dosDir, w.last);
  // Tested after the directories are resolved, so NUL in a missing directory still fails with 3.
  if (DosIsNulName(w.last)) {
    out.isDevice = true;
    out.exists = true;
    out.hostPath = "/dev/null";
    return 0;
  }
  struct stat st {};
  int lk = DosLookup(w.hostDir, w.last, out.hostPath, st);
  if (lk == 0) {
    out.exists = true;
    out.isDirectory = S_ISDIR(st.st_mode);
  } else if (lk != DosErrFileNotFound) {
    return lk;
  } else {
    // No spelling exists on the host, so a file created from this path gets the upper-case name.
    out.hostPath = w.hostDir + "/" + w.last;
  }
  return 0;
}

std::string DosCurrentHostDir() {
  DosWalk w;
  // An empty path names the current directory; if that no longer resolves, the drive's root stands
  // in.
  if (DosWalkPath("", w) == 0) return w.hostDir;
  return DosMounted(DosCurrentDrive) ? DosDrives[DosCurrentDrive].root : std::string();
}

int DosErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      std::size_t slash = hostPath.rfind('/');
      // For "/A" the parent stays "/" instead of becoming empty.
      std::string parent = slash == std::string::npos ? "." : hostPath.substr(0, slash == 0 ? 1 : slash);
      struct stat st {};
      bool parentThere = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return parentThere ? DosErrFileNotFound : DosErrPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosErrPathNotFound;
    case EMFILE:
    case ENFILE: return DosErrTooManyOpen;
    case ENOMEM: return DosErrNoMemory;
    case EBADF: return DosErrInvalidHandle;
    default:  // EACCES, EPERM, EROFS, EEXIST, EISDIR, ENOTEMPTY, ETXTBSY, ...
      return DosErrAccessDenied;
  }
}

int DosErrorFromSync(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return DosErrDiskFull;
  return DosErrorFromIo(err);
}

int DosErrorFromIo(int err) {
  switch (err) {
    case EBADF: return DosErrInvalidHandle;
    case EMFILE:
    case ENFILE: return DosErrTooManyOpen;
    // A full disk lands here too unless DosErrorFromSync has caught it first.
    default: return DosErrAccessDenied;
  }
}
