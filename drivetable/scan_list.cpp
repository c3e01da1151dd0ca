#include "drivetable/scan_list.h"

#include <array>
#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/fatal_error.h"

namespace {
DosFile ListFile;
std::string ListPath;  // where it was created, so a later change of directory cannot matter
bool ListExists = false;
std::uint64_t Reads = 0;

using RecordBytes = std::array<std::uint8_t, ScanEntryBytes>;

RecordBytes Encode(std::string_view path, bool marked) {
  Text<32> p(path);
  RecordBytes r{};
  r[0] = static_cast<std::uint8_t>(p.Length());
  for (std::size_t i = 0; i < p.Length(); ++i) r[1 + i] = p.At(i);
  r[33] = marked ? 1 : 0;
  return r;
}

ScanEntry Decode(const RecordBytes& r) {
  ScanEntry e;
  std::size_t len = r[0] <= 32 ? r[0] : 32;
  for (std::size_t i = 0; i < len; ++i) e.Path.Append(static_cast<char>(r[1 + i]));
  e.Marked = r[33] == 1;
  return e;
}

void Put(const RecordBytes& r) {
  std::size_t done = 0;
  Check(DosWrite(ListFile, r.data(), r.size(), done));
  if (done != r.size()) RuntimeError(RtDiskWriteError);
}

ScanEntry Get() {
  RecordBytes r{};
  std::size_t done = 0;
  Check(DosRead(ListFile, r.data(), r.size(), done));
  if (done != r.size()) RuntimeError(RtDiskReadError);
  return Decode(r);
}

void SeekRecord(std::int32_t n) {
  if (n < 1) RuntimeError(RtDiskReadError);
  Check(DosSeek(ListFile, static_cast<std::uint32_t>(n - 1) * ScanEntryBytes));
}

void Open() {
  if (!ListExists) RuntimeError(RtFileNotOpen);
}
}  // namespace

void ScanListCreate() {
  if (ListFile.IsOpen()) DosClose(ListFile);
  DosResolved where;
  Check(DosResolve("KXDRIVE.TBL", where));
  ListPath = where.dosPath;
  // A work file: removed should the program end before the build discards it.
  Check(DosCreateWorkFile(ListFile, ListPath));
  ListExists = true;
}

void ScanListAppend(std::string_view path) {
  Open();
  Put(Encode(path, false));
}

void ScanListReopen() {
  Open();
  Check(DosClose(ListFile));
  Check(DosOpen(ListFile, ListPath, DosAccess::ReadWrite));
}

ScanEntry ScanListRead(std::int32_t n) {
  Open();
  ++Reads;
  SeekRecord(n);
  return Get();
}

void ScanListReadRun(std::int32_t first, std::int32_t count, ScanEntry* into) {
  Open();
  if (count < 1 || count > ScanListRunMax) InternalError("a run of work file records out of range");
  static std::array<std::uint8_t, ScanListRunMax * ScanEntryBytes> bytes;
  SeekRecord(first);
  std::size_t want = static_cast<std::size_t>(count) * ScanEntryBytes, done = 0;
  Check(DosRead(ListFile, bytes.data(), want, done));
  if (done != want) RuntimeError(RtDiskReadError);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = bytes.data() + static_cast<std::size_t>(i) * ScanEntryBytes;
    std::size_t len = r[0] <= 32 ? r[0] : 32;
    into[i].Path.Assign(std::string_view(reinterpret_cast<const char*>(r + 1), len));
    into[i].Marked = r[33] == 1;
  }
}

void ScanListWrite(std::int32_t n, const ScanEntry& entry) {
  Open();
  SeekRecord(n);
  Put(Encode(entry.Path, entry.Marked));
}

ScanEntry ScanListReadNext() {
  Open();
  return Get();
}

void ScanListDiscard() {
  if (!ListExists) return;
  if (ListFile.IsOpen()) DosClose(ListFile);
  DosDelete(ListPath);
  ListExists = false;
  ListFile = DosFile{};
}

bool ScanListExists() { return ListExists; }

std::uint64_t ScanListReads() { return Reads; }
