#include "package/library_unpacker.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/globals.h"
#include "package/copy_run.h"
#include "package/library_table.h"
#include "package/progress_line.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"

namespace {

void WriteHeading() {
  ConsoleSetAttr(AttrGreen);
  ConsoleWrite(" Unpacking ");
  ConsoleSetAttr(AttrWhite);
  ConsoleWrite("ZUMEK Library");
  ConsoleSetAttr(AttrGreen);
  ConsoleWriteLn(". . .");
}

// A library shorter than its own table is a read error.
void ReadRecord(DosFile& library, LibraryEntry& entry) {
  std::uint8_t bytes[LibraryEntrySize];
  std::size_t got = 0;
  Check(DosRead(library, bytes, sizeof bytes, got));
  if (got < sizeof bytes) RuntimeError(RtDiskReadError);
  DecodeLibraryEntry(bytes, entry);
}

bool TableAccepted() {
  for (int i = 1; i <= MemberCount; ++i) {
    if (CheckLibraryEntry(LibraryTable[i]) != LibraryFault::None) return false;
  }
  // Two records for one file would leave a rebuilt library whose table does not match its data.
  int first = 0, second = 0;
  return !LibraryRepeatedName(LibraryTable.data() + 1, MemberCount, first, second);
}

// Copies one member; position and end track the library so the end test needs no call.
void UnpackMember(DosFile& library, const LibraryEntry& entry, std::uint32_t& position, std::uint32_t& end) {
  DosFile member;
  Check(DosCreateWhole(member, Concat({HomeDir, LibraryEntryName(entry)})));
  DosReserve(member, static_cast<std::uint64_t>(entry.size < 0 ? 0 : entry.size));
  std::int64_t remaining = entry.size;
  std::int64_t copied = 0;
  do {
    std::size_t chunk = remaining < static_cast<std::int64_t>(CopyRunSize)
                            ? static_cast<std::size_t>(remaining)
                            : CopyRunSize;
    std::size_t got = 0, written = 0;
    Check(DosCopy(library, member, chunk, got, written));
    if (written < got) {
      // The blocks that went in whole were each written and drawn before the one that failed.
      DrawProgressLinesOfRun(entry, copied, copied + WholeBlocks(written), false);
      RuntimeError(RtDiskWriteError);
    }
    position += static_cast<std::uint32_t>(got);
    // Nothing where data should be: the library was cut short since it was opened.
    if (got == 0 && chunk > 0) end = position;
    std::int64_t before = copied;
    remaining -= static_cast<std::int64_t>(written);
    copied += static_cast<std::int64_t>(written);
    DrawProgressLinesOfRun(entry, before, copied, true);
  } while (remaining > 0 && position < end);
  // Synced and put in place while the next member is written; the step's end waits for all.
  Check(DosCloseLater(member));
  ConsoleWriteLn();
}

}  // namespace

bool UnpackLibrary() {
  WriteHeading();
  DosFile library;
  if (DosOpen(library, "ZUMEK.LBR", DosAccess::Read) != 0) return false;

  ReadRecord(library, LibraryTable[0]);
  MemberCount = LibraryHeaderCount(LibraryTable[0]);
  if (!LibraryCountAccepted(MemberCount)) {
    Check(DosClose(library));
    return false;
  }
  for (int i = 1; i <= MemberCount; ++i) ReadRecord(library, LibraryTable[i]);
  if (!TableAccepted()) {
    Check(DosClose(library));
    return false;
  }

  std::uint32_t position = static_cast<std::uint32_t>(LibraryEntrySize * (MemberCount + 1));
  Check(DosSeek(library, position));
  std::uint32_t end = 0;
  Check(DosFileSize(library, end));
  for (int i = 1; i <= MemberCount; ++i) UnpackMember(library, LibraryTable[i], position, end);
  Check(DosClose(library));
  Check(DosCommitDirectories());  // every member on the disk before the step is done
  return true;
}
