// Directory searches (find first / find next) into a disk transfer area. The host side of a
// search (an open directory stream) lives in one of a few slots; the transfer area's search
// state bytes name the slot, so a listing of any length streams with bounded memory.
#include <dirent.h>
#include <sys/stat.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

constexpr int SlotCount = 32;

struct FindSlot {
  std::uint8_t* dta = nullptr;  // the transfer area that started it; null: free
  std::uint32_t serial = 0;     // also in the transfer area's state bytes
  std::uint64_t used = 0;       // last use, to give up the oldest search when all are taken
  DIR* dir = nullptr;
  std::string hostDir;
  std::string pattern;
  std::uint8_t mask = 0;
  int dots = 0;  // synthesized "." and ".." still to come (2, 1, 0)
  std::uint32_t dotStamp = 0, dotDotStamp = 0;
};

std::array<FindSlot, SlotCount> Slots;
std::uint32_t NextSerial = 1;
std::uint64_t UseClock = 0;
std::uint8_t DefaultDta[128];  // where DOS puts it in the program's own prefix area
std::uint8_t* CurrentDta = DefaultDta;

void Release(FindSlot& s) {
  if (s.dir) closedir(s.dir);
  s = FindSlot{};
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

std::uint32_t DirStamp(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 ? StampOf(st) : DosStampFromTime(static_cast<long long>(time(nullptr)));
}

// Delivers the next matching entry of a search into the transfer area.
bool Advance(FindSlot& s, std::uint8_t* dta) {
  while (s.dots > 0) {
    std::string_view name = s.dots == 2 ? "." : "..";
    std::uint32_t stamp = s.dots == 2 ? s.dotStamp : s.dotDotStamp;
    --s.dots;
    if ((s.mask & DosAttrDirectory) && DosWildcardMatch(s.pattern, name)) {
      FillEntry(dta, name, DosAttrDirectory, stamp, 0);
      return true;
    }
  }
  while (dirent* e = readdir(s.dir)) {
    std::string_view host = e->d_name;
    if (host == "." || host == "..") continue;
    std::string name = DosNameOfHost(host);
    if (name.empty() || !DosWildcardMatch(s.pattern, name)) continue;
    std::string path = s.hostDir + "/" + std::string(host);
    struct stat st {};
    if (!DosVisibleStat(path, st)) continue;
    bool isDir = S_ISDIR(st.st_mode);
    if (isDir && !(s.mask & DosAttrDirectory)) continue;
    std::uint8_t attr = isDir ? DosAttrDirectory : DosAttrArchive;
    if (DosReadOnly(path)) attr |= DosAttrReadOnly;
    std::uint32_t size = 0;
    if (!isDir) {
      size = static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull
                 ? 0xFFFFFFFFu
                 : static_cast<std::uint32_t>(st.st_size);
    }
    FillEntry(dta, name, attr, StampOf(st), size);
    return true;
  }
  return false;
}

FindSlot* SlotOfState(const std::uint8_t* dta) {
  std::uint32_t serial = Get32(dta);
  int index = dta[4];
  if (serial == 0 || index >= SlotCount) return nullptr;
  FindSlot& s = Slots[index];
  return s.dta && s.serial == serial ? &s : nullptr;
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
}

int DosFindFirst(std::string_view pattern, std::uint8_t attrMask) {
  std::uint8_t* dta = CurrentDta;
  DosFindClose(dta);  // a new search on this area ends the one before
  MarkState(dta, 0, 0);
  DosWalk w;
  if (int err = DosWalkPath(pattern, w)) return err;
  if (w.last.empty()) return DosErrNoMoreFiles;
  bool wild = w.last.find_first_of("*?") != std::string::npos;
  if (!wild && DosIsNulName(w.last)) {
    FillEntry(dta, "NUL", 0, DosStampFromTime(static_cast<long long>(time(nullptr))), 0);
    return 0;
  }
  if (attrMask == DosAttrVolume) return DosErrNoMoreFiles;  // labels only: the host has none

  int index = TakeSlot();
  FindSlot& s = Slots[index];
  s.dir = opendir(w.hostDir.c_str());
  if (!s.dir) {
    int err = errno;
    s = FindSlot{};
    return err == ENOENT || err == ENOTDIR ? DosErrPathNotFound : DosErrorFromErrno(err, w.hostDir);
  }
  s.dta = dta;
  s.serial = NextSerial++;
  if (NextSerial == 0) NextSerial = 1;
  s.used = ++UseClock;
  s.hostDir = w.hostDir;
  s.pattern = w.last;
  s.mask = attrMask;
  if (w.dosDir != "\\") {
    s.dots = 2;
    s.dotStamp = DirStamp(w.hostDir);
    DosWalk up;
    std::string parent = std::string(1, static_cast<char>('A' + w.drive)) + ":" + w.dosDir + "\\..";
    s.dotDotStamp = DosWalkPath(parent, up) == 0 ? DirStamp(up.hostDir) : s.dotStamp;
  }
  MarkState(dta, s.serial, index);
  if (!Advance(s, dta)) {
    Release(s);
    MarkState(dta, 0, 0);
    return DosErrNoMoreFiles;
  }
  return 0;
}

int DosFindNext() {
  std::uint8_t* dta = CurrentDta;
  FindSlot* s = SlotOfState(dta);
  if (!s) return DosErrNoMoreFiles;
  s->used = ++UseClock;
  if (!Advance(*s, dta)) {
    Release(*s);
    MarkState(dta, 0, 0);
    return DosErrNoMoreFiles;
  }
  return 0;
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
