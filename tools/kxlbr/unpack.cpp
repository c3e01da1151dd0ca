#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/host/host_copy.h"
#include "platform/host/host_sync.h"
#include "platform/host/sync_pool.h"
#include "platform/host/temporaries.h"
#include "tools/kxlbr/commands.h"
#include "tools/kxlbr/host_library.h"

namespace {

bool Fail(const std::string& message) {
  SayError(message);
  return false;
}

// Makes DIR and the directories a member path leads through; unlike the installer, kxlbr
// makes what it needs.
bool MakeParents(const std::string& path, std::size_t from) {
  for (std::size_t at = path.find('/', from); at != std::string::npos; at = path.find('/', at + 1)) {
    if (at == 0) continue;
    std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return Fail(ErrnoText(dir));
  }
  return true;
}

// The library keeps no attributes; programs are made runnable on the host by their extension.
mode_t MemberMode(std::string_view name) {
  std::string ext;
  if (name.size() >= 4) {
    for (char c : name.substr(name.size() - 4)) ext += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return ext == ".EXE" || ext == ".COM" || ext == ".BAT" ? 0777 : 0666;
}

// The member's bytes from the library into out: false (the message said) on a host error.
// Sets ended when the library ran out.
bool CopyData(int in, int out, const std::string& target, std::int64_t size, bool& ended) {
  bool reserved = ReserveRoom(out, size);
  bool ok = true;
  if (size > 0 && !ended) {
    auto want = static_cast<std::size_t>(size);
    std::size_t got = 0, put = 0;
    if (!HostCopyRun(in, out, want, got, put))
      ok = Fail(got > put ? ErrnoText(target) : ErrnoText("reading the library"));
    if (got < want) ended = true;
  }
  if (reserved && ended && !GiveBackRoom(out) && ok) ok = Fail(ErrnoText(target));
  if (ok && !HostSyncFile(out)) ok = Fail(ErrnoText(target));
  return ok;
}

// A file the user may write in a directory the user may not: truncated and written in place,
// as DOS would, but only a plain file of one name, so that nothing is written through a link
// or into another name of it. -1 with errno set when it is no such file.
int OpenInPlace(const std::string& target) {
  struct stat own {};
  if (lstat(target.c_str(), &own) != 0) return -1;
  if (!S_ISREG(own.st_mode) || own.st_nlink > 1 || access(target.c_str(), W_OK) != 0) {
    errno = EACCES;
    return -1;
  }
  return open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
}

bool CopyInPlace(int in, const std::string& target, const std::string& temp, std::int64_t size, bool& ended) {
  int out = OpenInPlace(target);
  if (out < 0 && errno == ENOENT) {
    errno = EACCES;  // no file to write in place: the directory's refusal stands
    return Fail(ErrnoText(temp));
  }
  if (out < 0) return Fail(ErrnoText(target));
  bool ok = CopyData(in, out, target, size, ended);
  if (close(out) != 0 && ok) ok = Fail(ErrnoText(target));
  return ok;
}

// Copies up to size bytes; false on a host error. Sets ended when the library ran out.
bool CopyMember(int in, const std::string& target, mode_t mode, std::int64_t size, bool& ended) {
  // Written beside its name and renamed over it once whole and on the disk, so that a failure
  // leaves the older file (or none), never a cut one; a symbolic link under the name is
  // replaced, never written through. Links to directories on the way are followed.
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  SweepTemporaries(dir);  // what writers that died there left behind
  std::string temp = TemporaryPath(dir, "mbr");
  int out = CreateTemporary(temp, mode);
  if (out < 0 && errno == EACCES) return CopyInPlace(in, target, temp, size, ended);
  if (out < 0) return Fail(ErrnoText(temp));
  bool ok = CopyData(in, out, target, size, ended);
  if (close(out) != 0 && ok) ok = Fail(ErrnoText(target));
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = Fail(ErrnoText(target));
  if (!ok) unlink(temp.c_str());
  ForgetTemporary(temp);
  if (ok) HostNoteDirectory(dir);
  return ok;
}

}  // namespace

int UnpackLibraryTo(const std::string& file, const std::string& dir) {
  HostLibrary lib;
  std::string error;
  if (!ReadHostLibrary(file, lib, error)) {
    Fail(error);
    return ExitFailed;
  }
  if (!lib.accepted) {
    Fail(file + " rejected: " + lib.verdict);
    return ExitFailed;
  }
  int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Fail(ErrnoText(file));
    return ExitFailed;
  }
  bool ok = lseek(in, static_cast<off_t>(LibraryEntrySize * (lib.count + 1)), SEEK_SET) >= 0 ||
            Fail(ErrnoText(file));
  std::string root = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  ok = ok && MakeParents(root, 0);
  bool ended = false;
  for (const LibraryEntry& e : lib.members) {
    if (!ok) break;
    std::string target = MemberHostPath(root, LibraryEntryName(e));
    ok = MakeParents(target, root.size()) &&
         CopyMember(in, target, MemberMode(LibraryEntryName(e)), e.size, ended);
  }
  close(in);
  // Every directory that got a member, on the disk once.
  if (!HostSyncDirectories() && ok) ok = Fail(ErrnoText(root));
  if (!ok) return ExitFailed;
  if (ended) {
    Fail(file + ": the data ends early; the members from the cut one on are short or empty");
    return ExitFailed;
  }
  return ExitOk;
}
