#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/host/host_copy.h"
#include "platform/host/host_sync.h"
#include "platform/host/temporaries.h"
#include "tools/kxlbr/commands.h"
#include "tools/kxlbr/host_library.h"

namespace {

struct Member {
  std::string name;  // as stored: upper case, '\' between components
  std::string hostPath;
  std::int32_t size = 0;
};

// The name as DOS reads it below the home directory ("./kx.exe" is KX.EXE), so that names
// that differ only as text are stored as one and found to be one.
std::string StoredName(const std::string& given) { return LibraryDosPath(given); }

bool Fail(const std::string& message) {
  SayError(message);
  return false;
}

bool CollectMember(const std::string& dir, const std::string& given, Member& m) {
  if (!LibraryNameIsRelative(given)) return Fail(given + ": not a relative path");
  m.name = StoredName(given);
  if (m.name.size() > LibraryNameWidth) return Fail(given + ": name longer than 40 characters");
  if (!IsEightThreeName(m.name)) return Fail(given + ": not a DOS 8.3 path");
  m.hostPath = MemberHostPath(dir, given);
  struct stat st {};
  if (stat(m.hostPath.c_str(), &st) != 0) return Fail(ErrnoText(m.hostPath));
  if (!S_ISREG(st.st_mode)) return Fail(m.hostPath + ": not a regular file");
  if (st.st_size > std::numeric_limits<std::int32_t>::max()) return Fail(m.hostPath + ": larger than 2 GiB");
  m.size = static_cast<std::int32_t>(st.st_size);
  return true;
}

// Appends exactly the size recorded for the member; a file that changed meanwhile is an error.
bool StoreMember(int out, const Member& m) {
  int in = open(m.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(ErrnoText(m.hostPath));
  auto want = static_cast<std::size_t>(m.size);
  std::size_t got = 0, put = 0;
  bool ok = true;
  if (!HostCopyRun(in, out, want, got, put)) {
    ok = Fail(got > put ? ErrnoText("writing the library") : ErrnoText(m.hostPath));
  } else if (got < want) {
    ok = Fail(m.hostPath + ": changed while it was being packed");
  }
  char more = 0;
  std::size_t extra = 0;
  if (ok && ReadFully(in, &more, 1, extra) && extra > 0) {
    ok = Fail(m.hostPath + ": changed while it was being packed");
  }
  close(in);
  return ok;
}

bool WriteLibrary(int out, const std::vector<Member>& members) {
  std::vector<std::uint8_t> table(LibraryEntrySize * (members.size() + 1));
  LibraryEntry header;
  header.size = static_cast<std::int32_t>(members.size());
  EncodeLibraryEntry(header, table.data());
  for (std::size_t i = 0; i < members.size(); ++i) {
    LibraryEntry e;
    e.nameLength = static_cast<std::uint8_t>(members[i].name.size());
    for (std::size_t c = 0; c < members[i].name.size(); ++c) e.nameChars[c] = members[i].name[c];
    e.size = members[i].size;
    EncodeLibraryEntry(e, table.data() + LibraryEntrySize * (i + 1));
  }
  if (!WriteFully(out, table.data(), table.size())) return Fail(ErrnoText("writing the library"));
  for (const Member& m : members) {
    if (!StoreMember(out, m)) return false;
  }
  return true;
}

}  // namespace

int PackLibrary(const std::string& file, const std::string& dir, const std::vector<std::string>& names) {
  if (names.size() > static_cast<std::size_t>(LibraryMaxMembers)) {
    Fail("at most 30 members, not " + std::to_string(names.size()));
    return ExitFailed;
  }
  std::vector<Member> members(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      std::string a = StoredName(names[j]), b = StoredName(names[i]);
      if (a == b) {
        Fail(names[i] + ": named twice");
        return ExitFailed;
      }
      // One member's name as the directory of another: no unpack could write both.
      if (b.rfind(a + "\\", 0) == 0 || a.rfind(b + "\\", 0) == 0) {
        Fail(names[i] + ": a file of that name and a directory of it both named");
        return ExitFailed;
      }
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!CollectMember(dir, names[i], members[i])) return ExitFailed;
  }
  // Written beside the target and renamed, so a failure leaves no half library behind; a new
  // name of our own, never a link someone left there, locked while it is written. What writers
  // that died there left behind goes first.
  std::size_t slash = file.rfind('/');
  std::string into = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  SweepTemporaries(into);
  std::string temp = TemporaryPath(slash == 0 ? std::string() : into, "lbr");
  int out = CreateTemporary(temp, 0644);
  if (out < 0) {
    Fail(ErrnoText(temp));
    return ExitFailed;
  }
  std::int64_t total = static_cast<std::int64_t>(LibraryEntrySize * (members.size() + 1));
  for (const Member& m : members) total += m.size;
  (void)ReserveRoom(out, total);  // the whole library, written to the end or removed
  bool ok = WriteLibrary(out, members);
  // On the disk before its name points at it, and the name after.
  if (ok && !HostSyncFile(out)) ok = Fail(ErrnoText(temp));
  if (close(out) != 0 && ok) ok = Fail(ErrnoText(temp));
  if (ok && rename(temp.c_str(), file.c_str()) != 0) ok = Fail(ErrnoText(file));
  if (!ok) unlink(temp.c_str());
  ForgetTemporary(temp);
  if (ok && !HostSyncDirectory(into)) ok = Fail(ErrnoText(file));
  return ok ? ExitOk : ExitFailed;
}
