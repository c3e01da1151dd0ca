// Directory searches (find first / find next) into a disk transfer area. The host side of a
// search (an open directory stream) lives in one of a few slots; the transfer area's search
// state bytes name the slot, so a listing of any length streams with bounded memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/dos/dos_find.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/dos_walk_ahead.h"
#include "platform/dos/dos_walk_listing.h"

namespace {

constexpr int SlotCount = 32;

struct FindSlot {
  std::uint8_t* dta = nullptr;  // the transfer area that started it; null: free
  std::uint32_t serial = 0;     // also in the transfer area's state bytes
  std::uint64_t used = 0;       // last use, to give up the oldest search when all are taken
  int fd = -1;                  // the open directory, read with getdents64 into the slot's own buffer
  std::size_t at = 0, filled = 0;
  std::string hostDir;
  std::string parentHostDir;  // host directory of the DOS parent, for ".."
  std::string pattern;
  std::uint8_t mask = 0;
  int dots = 0;                 // synthesized "." and ".." still to come (2, 1, 0)
  bool subdirectories = false;  // a walk's search: only subdirectories delivered
  bool listed = false;          // such a search has met an entry find first would deliver
  int hostError = 0;            // the errno of a listing or a look at an entry that failed
  AheadDir* ahead = nullptr;    // a walk's listing read ahead, delivered from here
  std::size_t aheadNext = 0;
};

// A look at an entry that fails as a dangling link does: the entry is passed over. Anything
// else (an I/O error, a refusal) ends the search with an error, not as if it were done.
bool PassedOver(int err) { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

std::array<FindSlot, SlotCount> Slots;
std::uint32_t NextSerial = 1;
std::uint64_t UseClock = 0;
std::uint8_t DefaultDta[128];  // where DOS puts it in the program's own prefix area
std::uint8_t* CurrentDta = DefaultDta;

// Room for one getdents64 call of each slot: some hundreds of 8.3 names.
constexpr std::size_t ListingBytes = 16384;
// Made when a slot is first used, and kept: most programs only ever use one or two.
std::array<std::unique_ptr<char[]>, SlotCount> Listings;

void Release(FindSlot& s) {
  if (s.fd >= 0) close(s.fd);
  if (s.ahead) AheadSlotDone(s.ahead);
  s = FindSlot{};
}

// The next entry of a slot's directory; null at the end (or when the host fails to list it).
const dirent64* NextEntry(FindSlot& s, int index) {
  char* buffer = Listings[static_cast<std::size_t>(index)].get();
  if (s.at >= s.filled) {
    ssize_t n = 0;
    do {
      n = getdents64(s.fd, buffer, ListingBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) s.hostError = errno;
    if (n <= 0) return nullptr;
    s.at = 0;
    s.filled = static_cast<std::size_t>(n);
  }
  const auto* e = reinterpret_cast<const dirent64*>(buffer + s.at);
  s.at += e->d_reclen;
  return e;
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void MarkState(std::uint8_t* dta, std::uint32_t serial, int slot) {
  std::memset(dta, 0, DtaAttr);
  Put32(dta, serial);
  dta[4] = static_cast<std::uint8_t>(slot);
}

void FillEntry(std::uint8_t* dta, std::string_view name, std::uint8_t attr, std::uint32_t stamp,
               std::uint32_t size) {
  dta[DtaAttr] = attr;
  Put16(dta + DtaTime, stamp & 0xFFFF);
  Put16(dta + DtaDate, stamp >> 16);
  Put32(dta + DtaSizeField, size);
  std::memset(dta + DtaName, 0, DtaSize - DtaName);
  std::memcpy(dta + DtaName, name.data(), name.size() < 12 ? name.size() : 12);
}

std::uint32_t StampOf(const struct stat& st) { return DosStampFromTime(static_cast<long long>(st.st_mtime)); }

std::uint32_t NowStamp() { return DosStampFromTime(static_cast<long long>(time(nullptr))); }

std::uint32_t Clamp32(off_t v) {
  return static_cast<unsigned long long>(v) > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Entry types that are never regular files or directories, even through a link: DOS does not
// see them, and no stat is needed to know it.
bool NeverVisible(unsigned char type) {
  return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// "." and ".." carry their directories' stamps, taken when they are delivered: "." from the
// open stream itself, ".." from the host directory of the DOS parent.
std::uint32_t DotStamp(FindSlot& s, bool dotDot) {
  struct stat st {};
  if (!dotDot) return fstat(s.fd, &st) == 0 ? StampOf(st) : NowStamp();
  if (stat(s.parentHostDir.c_str(), &st) == 0) return StampOf(st);
  return fstat(s.fd, &st) == 0 ? StampOf(st) : NowStamp();
}

// The next subdirectory of a walk's search. A file is only looked at while the search has not
// yet met anything find first would deliver (an empty root fails, one with files does not), and
// then only its name: its kind came with the listing. A subdirectory's read-only bit is the one
// host call it costs; a link or an entry of unknown kind is stat'ed as find does.
bool AdvanceSubdirectory(FindSlot& s, int index, std::uint8_t* dta) {
  if (s.ahead) {
    if (s.aheadNext >= s.ahead->entries.size()) {
      s.hostError = s.ahead->endErrno;
      return false;
    }
    const WalkEntry& e = s.ahead->entries[s.aheadNext++];
    FillEntry(dta, e.name, e.attr, 0, 0);
    return true;
  }
  while (const dirent64* e = NextEntry(s, index)) {
    WalkEntry entry;
    int r = WalkLookAt(s.fd, e, s.pattern, false, s.listed, entry, nullptr);
    if (r < 0) {
      s.hostError = errno;
      return false;
    }
    if (r == 0) continue;
    FillEntry(dta, entry.name, entry.attr, 0, 0);
    return true;
  }
  return false;
}

// Delivers the next matching entry of a search into the transfer area. Entries are looked at
// relative to the open stream, so the kernel walks no path for them.
bool Advance(FindSlot& s, int index, std::uint8_t* dta) {
  if (s.subdirectories) return AdvanceSubdirectory(s, index, dta);
  while (s.dots > 0) {
    bool dotDot = s.dots == 1;
    std::string_view name = dotDot ? ".." : ".";
    --s.dots;
    if ((s.mask & DosAttrDirectory) && DosWildcardMatch(s.pattern, name)) {
      FillEntry(dta, name, DosAttrDirectory, DotStamp(s, dotDot), 0);
      return true;
    }
  }
  int fd = s.fd;
  while (const dirent64* e = NextEntry(s, index)) {
    std::string_view host = e->d_name;
    if (host == "." || host == "..") continue;
    if (NeverVisible(e->d_type)) continue;
    if (e->d_type == DT_DIR && !(s.mask & DosAttrDirectory)) continue;
    std::string name = DosNameOfHost(host);
    if (name.empty() || !DosWildcardMatch(s.pattern, name)) continue;
    struct stat st {};
    if (fstatat(fd, e->d_name, &st, 0) != 0) {
      if (PassedOver(errno)) continue;  // a dangling link fails here
      s.hostError = errno;
      return false;
    }
    bool isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode)) continue;
    if (isDir && !(s.mask & DosAttrDirectory)) continue;
    std::uint8_t attr = isDir ? DosAttrDirectory : DosAttrArchive;
    if (faccessat(fd, e->d_name, W_OK, 0) != 0) attr |= DosAttrReadOnly;
    FillEntry(dta, name, attr, StampOf(st), isDir ? 0 : Clamp32(st.st_size));
    return true;
  }
  return false;
}

int OpenDirectory(const std::string& host) {
  int fd;
  do {
    fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The open directory of a walk's host directory.
int OpenWalked(const DosWalk& w, int& err) {
  int fd = OpenDirectory(w.hostDir);
  if (fd < 0) {
    int e = errno;
    err = e == ENOENT || e == ENOTDIR ? DosErrPathNotFound : DosErrorFromErrno(e, w.hostDir);
  }
  return fd;
}

// The host directory of a walk's DOS directory. When every component is there under its own
// upper-case name, that path is the one the lookup component by component would give (each
// exact name is found first), so one open of it answers; otherwise the walk looks each up.
int OpenSearchDir(DosWalk& w, const std::vector<std::string>& dirs, int& err) {
  err = 0;
  std::string exact = DosDrives[w.drive].root;
  for (const std::string& d : dirs) {
    exact += '/';
    exact += d;
  }
  DosSettleName(exact, "");
  int fd = OpenDirectory(exact);
  if (fd >= 0) {
    w.hostDir = exact;
    return fd;
  }
  if ((err = DosWalkHost(w, dirs)) != 0) return -1;
  DosSettleName(w.hostDir, "");
  return OpenWalked(w, err);
}

FindSlot* SlotOfState(const std::uint8_t* dta) {
  std::uint32_t serial = Get32(dta);
  int index = dta[4];
  if (serial == 0 || index >= SlotCount) return nullptr;
  FindSlot& s = Slots[index];
  return s.dta && s.serial == serial ? &s : nullptr;
}

int FreeSlot() {
  for (int i = 0; i < SlotCount; ++i) {
    if (!Slots[i].dta) return i;
  }
  return -1;
}

int TakeSlot() {
  int oldest = 0;
  for (int i = 0; i < SlotCount; ++i) {
    if (!Slots[i].dta) return i;
    if (Slots[i].used < Slots[oldest].used) oldest = i;
  }
  Release(Slots[oldest]);
  return oldest;
}

}  // namespace

std::uint8_t* DosGetDta() { return CurrentDta; }

void DosSetDta(std::uint8_t* dta) { CurrentDta = dta ? dta : DefaultDta; }

void DosFindClose(std::uint8_t* dta) {
  for (FindSlot& s : Slots) {
    if (s.dta && s.dta == dta) Release(s);
  }
}

void DosFindReset() {
  for (FindSlot& s : Slots) {
    if (s.dta) Release(s);
  }
  AheadEnd();
}

void DosWalkAheadBegin() { AheadBegin(); }

void DosWalkAheadSetThreads(int n) { AheadSetThreads(n); }
void DosWalkAheadSetCold(bool cold) { AheadSetCold(cold); }

void DosWalkAheadEnd() {
  for (FindSlot& s : Slots) {
    if (s.ahead) Release(s);
  }
  AheadStop();
}

namespace {

// Find first of a walk's search from a listing read ahead.
int ServeAhead(AheadDir* d, std::uint8_t* dta, bool& listed) {
  int index = TakeSlot();
  FindSlot& s = Slots[index];
  s.dta = dta;
  s.serial = NextSerial++;
  if (NextSerial == 0) NextSerial = 1;
  s.used = ++UseClock;
  s.mask = DosAttrDirectory;
  s.subdirectories = true;
  s.ahead = d;
  if (d->openError != 0) {
    Release(s);
    return d->openError;
  }
  listed = d->listed;
  MarkState(dta, s.serial, index);
  if (!AdvanceSubdirectory(s, index, dta)) {
    int failed = s.hostError;
    Release(s);
    MarkState(dta, 0, 0);
    return failed != 0 ? DosErrorFromIo(failed) : DosErrNoMoreFiles;
  }
  return 0;
}

// Find first, of either kind of search; `listed` tells whether find first with this mask would
// have delivered an entry.
int StartSearch(std::string_view pattern, std::uint8_t attrMask, bool subdirectories, bool& listed) {
  listed = false;
  std::uint8_t* dta = CurrentDta;
  DosFindClose(dta);  // a new search on this area ends the one before
  MarkState(dta, 0, 0);
  DosWalk w;
  std::vector<std::string> dirs;
  if (int err = DosWalkText(pattern, w, dirs)) return err;
  if (subdirectories && w.last == "*.*" && AheadWanted() && FreeSlot() >= 0) {
    AheadDir* d = nullptr;
    if (dirs.empty()) {
      for (FindSlot& s : Slots) {
        if (s.ahead) Release(s);  // a new walk of a drive: the listings of the last one go
      }
      d = AheadStartDrive(w.drive, DosDrives[w.drive].root);
    } else {
      d = AheadTake(w.drive, dirs);
    }
    if (d) return ServeAhead(d, dta, listed);
  }
  bool nul = w.last.find_first_of("*?") == std::string::npos && DosIsNulName(w.last);
  bool freeSlot = FreeSlot() >= 0;
  if (w.last.empty() || nul || attrMask == DosAttrVolume || !freeSlot) {
    // The host's answers on the way come first, as for any path.
    if (int err = DosWalkHost(w, dirs)) return err;
    if (w.last.empty()) return DosErrNoMoreFiles;
    if (nul) {
      listed = true;
      if (subdirectories) return DosErrNoMoreFiles;
      FillEntry(dta, "NUL", 0, NowStamp(), 0);
      return 0;
    }
    if (attrMask == DosAttrVolume) return DosErrNoMoreFiles;  // labels only: the host has none
  }

  // The directory is read afresh at every find first: the host's listing as it is now.
  int index = TakeSlot();  // with none free, the oldest search ends here
  int err = 0;
  int fd = freeSlot ? OpenSearchDir(w, dirs, err) : OpenWalked(w, err);
  if (fd < 0) return err;
  std::unique_ptr<char[]>& listing = Listings[static_cast<std::size_t>(index)];
  if (!listing) listing = std::make_unique<char[]>(ListingBytes);
  FindSlot& s = Slots[index];
  s.fd = fd;
  s.dta = dta;
  s.serial = NextSerial++;
  if (NextSerial == 0) NextSerial = 1;
  s.used = ++UseClock;
  s.hostDir = std::move(w.hostDir);
  s.pattern = w.last;
  s.mask = attrMask;
  s.subdirectories = subdirectories;
  if (!dirs.empty() && subdirectories) {
    // A subdirectory's listing is never empty: its "." and ".." come first.
    s.listed = DosWildcardMatch(w.last, ".") || DosWildcardMatch(w.last, "..");
  } else if (!dirs.empty()) {
    s.dots = 2;
    // The DOS parent's components are the first ones of this walk, looked up the same way.
    s.parentHostDir = dirs.size() == 1 ? DosDrives[w.drive].root : s.hostDir.substr(0, s.hostDir.rfind('/'));
  }
  MarkState(dta, s.serial, index);
  bool found = Advance(s, index, dta);
  listed = found || s.listed;
  if (!found) {
    int failed = s.hostError;
    Release(s);
    MarkState(dta, 0, 0);
    return failed != 0 ? DosErrorFromIo(failed) : DosErrNoMoreFiles;
  }
  return 0;
}

}  // namespace

int DosFindFirst(std::string_view pattern, std::uint8_t attrMask) {
  bool listed = false;
  return StartSearch(pattern, attrMask, false, listed);
}

int DosFindFirstSubdirectory(std::string_view pattern, bool& listed) {
  return StartSearch(pattern, DosAttrDirectory, true, listed);
}

int DosFindNext() {
  std::uint8_t* dta = CurrentDta;
  FindSlot* s = SlotOfState(dta);
  if (!s) return DosErrNoMoreFiles;
  s->used = ++UseClock;
  if (!Advance(*s, dta[4], dta)) {
    int failed = s->hostError;
    Release(*s);
    MarkState(dta, 0, 0);
    return failed != 0 ? DosErrorFromIo(failed) : DosErrNoMoreFiles;
  }
  return 0;
}

bool DosFindHostDirectory(std::uint64_t& device, std::uint64_t& inode) {
  FindSlot* s = SlotOfState(CurrentDta);
  if (s && s->ahead) {
    device = s->ahead->dev;
    inode = s->ahead->ino;
    return s->ahead->known;
  }
  struct stat st {};
  if (!s || s->fd < 0 || fstat(s->fd, &st) != 0) return false;
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::string DtaEntryName(const std::uint8_t* dta) {
  std::string name;
  for (std::size_t i = DtaName; i < DtaSize && dta[i] != 0; ++i) name += static_cast<char>(dta[i]);
  return name;
}

std::uint8_t DtaEntryAttr(const std::uint8_t* dta) { return dta[DtaAttr]; }

std::uint32_t DtaEntryStamp(const std::uint8_t* dta) {
  std::uint32_t time = dta[DtaTime] | (dta[DtaTime + 1] << 8);
  std::uint32_t date = dta[DtaDate] | (dta[DtaDate + 1] << 8);
  return (date << 16) | time;
}

std::uint32_t DtaEntrySize(const std::uint8_t* dta) { return Get32(dta + DtaSizeField); }
