// The entries of a walk's search (the subdirectories of one directory, each with its DOS name
// and attribute), looked at through the open directory, and the read-only bit of each, which
// costs no host call where the entry's stat answers it exactly.
#pragma once

#include <dirent.h>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct AheadDir;

// A subdirectory as a walk's search delivers it.
struct WalkEntry {
  char name[13] = {};  // DOS name, zero-terminated
  std::uint8_t attr = 0;
  bool exact = false;  // the host spells it so: a lookup of the name finds this entry first
  bool known = false;  // dev, ino, mount: the host's identity of the directory it leads to
  std::uint64_t dev = 0, ino = 0, mount = 0;
  AheadDir* dir = nullptr;  // its own listing, once the read-ahead has taken it up
};

// Mounts seen by one thread: whether the stat of an entry there answers the read-only test.
struct WalkMounts {
  static constexpr int Size = 8;
  std::uint64_t id[Size] = {};
  bool readOnly[Size] = {};
  bool bitsAnswer[Size] = {};  // the permission bits decide (a local file system, no own rules)
  int used = 0;
};

// Notes the mount a directory open on fd lies on (its mount id from a stat), so that entries
// on the same mount can be answered from their stat.
void WalkNoteMount(int fd, std::uint64_t mount, WalkMounts& mounts);

// One entry of a listing read from the directory open on fd. 1: a subdirectory, filled into
// out; 0: passed over; -1: the host failed to look at it (errno set). `listed` becomes true at
// the first entry find first would deliver; before that, files are looked at too. matchAll:
// the pattern is *.* (no name test needed). mounts: null to ask the host about every
// subdirectory's read-only bit, as a search that keeps no identities does.
int WalkLookAt(int fd, const dirent64* e, std::string_view pattern, bool matchAll, bool& listed,
               WalkEntry& out, WalkMounts* mounts);

// The whole listing of the directory open on fd, as the walk's search would deliver it: the
// subdirectories until the end or the host's failure (endErrno), and whether find first would
// have found an entry. buffer: room for one getdents64 call.
void WalkListAll(int fd, bool root, char* buffer, std::size_t bytes, WalkMounts& mounts,
                 std::vector<WalkEntry>& entries, bool& listed, int& endErrno);

// The entry a DOS lookup of dosName finds in the directory open on dirFd (the upper-case name
// itself first, then the first other spelling of it the host lists): 0 with its host name, 2
// when there is none, or the DOS error of a host that failed to look.
int WalkLookupIn(int dirFd, const char* dosName, char* hostName, std::size_t room, bool& isDirectory);
