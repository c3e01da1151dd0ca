#include "drivetable/scan_list.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/fatal_error.h"

namespace {
DosFile ListFile;
std::string ListPath;  // where it was created, so a later change of directory cannot matter
bool ListExists = false;
std::uint64_t Reads = 0;

using RecordBytes = std::array<std::uint8_t, ScanEntryBytes>;

// Records move through one buffer of whole records: appends gather there and go out together,
// reads in order come from it. Records keep their offsets in the file; a write that comes
// out short is cut back to its last whole record, so no half record is ever left behind.
constexpr std::size_t BufferRecords = 120;  // 4080 bytes
std::array<std::uint8_t, ScanEntryBytes * BufferRecords> Buffer;
std::uint32_t Next = 0;     // record index (from 0) of the next read or append
std::uint32_t First = 0;    // record index of the buffer's first record
std::uint32_t Count = 0;    // records in the buffer
bool Pending = false;       // the buffer holds appends not yet written, else records read
std::uint32_t Records = 0;  // records the file holds, as written here
// Reading back from the buffer's first record, the window reaches this many records past the
// one wanted: a page turned back is in it too.
constexpr std::uint32_t BackReach = 24;

RecordBytes Encode(std::string_view path, bool marked) {
  Text<32> p(path);
  RecordBytes r{};
  r[0] = static_cast<std::uint8_t>(p.Length());
  for (std::size_t i = 0; i < p.Length(); ++i) r[1 + i] = p.At(i);
  r[33] = marked ? 1 : 0;
  return r;
}

ScanEntry Decode(const std::uint8_t* r) {
  ScanEntry e;
  std::size_t len = r[0] <= 32 ? r[0] : 32;
  e.Path.Assign(std::string_view(reinterpret_cast<const char*>(r + 1), len));
  e.Marked = r[33] == 1;
  return e;
}

std::uint8_t* Slot(std::uint32_t index) {
  return Buffer.data() + static_cast<std::size_t>(index) * ScanEntryBytes;
}

// Where the file's position stands, in bytes (-1: not known). Records appended one after
// another need no seek between them.
std::int64_t Position = -1;

void SeekIndex(std::uint32_t index) {
  std::uint32_t offset = index * static_cast<std::uint32_t>(ScanEntryBytes);
  if (Position == offset) return;
  Position = -1;
  Check(DosSeek(ListFile, offset));
  Position = offset;
}

// The position after a read or write of `done` bytes from where it stood.
void Moved(std::size_t done) {
  if (Position >= 0) Position += static_cast<std::int64_t>(done);
}

// Writes the gathered appends at their place.
void Flush() {
  if (!Pending) {
    Count = 0;
    return;
  }
  std::size_t bytes = static_cast<std::size_t>(Count) * ScanEntryBytes;
  std::uint32_t at = First;
  Pending = false;
  Count = 0;
  SeekIndex(at);
  std::size_t done = 0;
  Check(DosWrite(ListFile, Buffer.data(), bytes, done));
  Moved(done);
  if (done != bytes) {
    SeekIndex(at + static_cast<std::uint32_t>(done / ScanEntryBytes));
    (void)DosTruncateHere(ListFile);
    RuntimeError(RtDiskWriteError);
  }
}

void Append(const RecordBytes& r) {
  if (!Pending || First + Count != Next || Count == BufferRecords) Flush();
  if (!Pending) {
    Pending = true;
    First = Next;
  }
  std::copy(r.begin(), r.end(), Slot(Count));
  ++Count;
  ++Next;
  Records = std::max(Records, Next);
}

// Fills the buffer with the record Next and those around it: from it on when reading on or
// jumping ahead, else (going back, as the picker's list moves up) a window that ends a little
// past it, so that going back costs one read every so many records as going on does. The read
// asks for no more than the records written, so that it ends without a look past the end.
void Fill() {
  std::uint32_t first = Next;
  if (Next < First && Next < Records) {
    std::uint32_t end = std::min(Records, Next + 1 + BackReach);
    first = end > BufferRecords ? end - static_cast<std::uint32_t>(BufferRecords) : 0;
  }
  std::size_t want = Buffer.size();
  if (first < Records) want = std::min(want, static_cast<std::size_t>(Records - first) * ScanEntryBytes);
  Count = 0;
  First = first;
  SeekIndex(First);
  std::size_t done = 0;
  Check(DosRead(ListFile, Buffer.data(), want, done));
  Moved(done);
  Count = static_cast<std::uint32_t>(done / ScanEntryBytes);  // a half record at the end is not one
  if (Next - First >= Count) RuntimeError(RtDiskReadError);
}

ScanEntry Get() {
  if (Pending) Flush();
  if (Next < First || Next >= First + Count) Fill();
  return Decode(Slot(Next++ - First));
}

// A record written by number goes out at once; the buffer's copy, if any, follows it.
void PutAt(std::uint32_t index, const RecordBytes& r) {
  if (Pending) Flush();
  SeekIndex(index);
  std::size_t done = 0;
  Check(DosWrite(ListFile, r.data(), r.size(), done));
  Moved(done);
  if (done != r.size()) RuntimeError(RtDiskWriteError);
  if (index >= First && index < First + Count) std::copy(r.begin(), r.end(), Slot(index - First));
  Next = index + 1;
  Records = std::max(Records, Next);
}

std::uint32_t IndexOf(std::int32_t n) {
  if (n < 1) RuntimeError(RtDiskReadError);
  return static_cast<std::uint32_t>(n - 1);
}

void Open() {
  if (!ListExists) RuntimeError(RtFileNotOpen);
}

void Forget() {
  Next = First = Count = 0;
  Pending = false;
  Position = -1;
}
}  // namespace

void ScanListCreate() {
  if (ListFile.IsOpen()) DosClose(ListFile);
  Forget();
  Records = 0;
  DosResolved where;
  Check(DosResolve("KXDRIVE.TBL", where));
  ListPath = where.dosPath;
  // A work file: removed should the program end before the build discards it.
  Check(DosCreateWorkFile(ListFile, ListPath));
  ListExists = true;
}

void ScanListAppend(std::string_view path) {
  Open();
  // Written as found: a disk that fills up ends the scan at the record that did not fit,
  // right after its line, not after the last drive.
  Append(Encode(path, false));
  Flush();
}

void ScanListFlush() {
  Open();
  Flush();
}

void ScanListReopen() {
  Open();
  Flush();
  Check(DosClose(ListFile));
  Forget();
  Check(DosOpen(ListFile, ListPath, DosAccess::ReadWrite));
}

ScanEntry ScanListRead(std::int32_t n) {
  Open();
  ++Reads;
  Next = IndexOf(n);
  return Get();
}

void ScanListReadRun(std::int32_t first, std::int32_t count, ScanEntry* into) {
  Open();
  if (count < 1 || count > ScanListRunMax) InternalError("a run of work file records out of range");
  static std::array<std::uint8_t, ScanListRunMax * ScanEntryBytes> bytes;
  if (Pending) Flush();
  std::uint32_t at = IndexOf(first);
  SeekIndex(at);
  std::size_t want = static_cast<std::size_t>(count) * ScanEntryBytes, done = 0;
  Check(DosRead(ListFile, bytes.data(), want, done));
  Moved(done);
  if (done != want) RuntimeError(RtDiskReadError);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = bytes.data() + static_cast<std::size_t>(i) * ScanEntryBytes;
    std::size_t len = r[0] <= 32 ? r[0] : 32;
    into[i].Path.Assign(std::string_view(reinterpret_cast<const char*>(r + 1), len));
    into[i].Marked = r[33] == 1;
  }
  Next = at + static_cast<std::uint32_t>(count);
}

void ScanListWrite(std::int32_t n, const ScanEntry& entry) {
  Open();
  PutAt(IndexOf(n), Encode(entry.Path, entry.Marked));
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
  Forget();
  Records = 0;
}

bool ScanListExists() { return ListExists; }

std::uint64_t ScanListReads() { return Reads; }
