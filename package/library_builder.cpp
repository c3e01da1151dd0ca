#include "package/library_builder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/globals.h"
#include "package/copy_run.h"
#include "package/library_table.h"
#include "package/progress_line.h"
#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/console.h"
#include "platform/runtime/exit_codes.h"
#include "platform/runtime/fatal_error.h"
#include "services/outside_commands.h"

namespace {

constexpr std::string_view CommentFile = "CMT.@@@";
constexpr std::string_view CommentText = ArchiveCommentText;

void WriteAll(DosFile& file, const void* bytes, std::size_t count) {
  std::size_t written = 0;
  Check(DosWrite(file, bytes, count, written));
  if (written < count) RuntimeError(RtDiskWriteError);
}

void WriteCommentFile() {
  DosFile file;
  Check(DosCreateWorkFile(file, CommentFile));
  WriteAll(file, CommentText.data(), CommentText.size());
  Check(DosClose(file));
}

}  // namespace

Text<2> VersionDigits() {
  Text<2> digits;
  std::string_view version = VersionText;
  std::size_t dot = version.find('.');
  if (dot == std::string_view::npos) return digits;
  if (dot > 0) digits.Append(version[dot - 1]);
  if (dot + 1 < version.size()) digits.Append(version[dot + 1]);
  return digits;
}

void StoreMembers(DosFile& library) {
  for (int i = 1; i <= MemberCount; ++i) {
    const LibraryEntry& entry = LibraryTable[i];
    DosFile member;
    Check(DosOpen(member, Concat({HomeDir, LibraryEntryName(entry)}), DosAccess::Read));
    std::int64_t stored = 0;
    std::size_t got = 0, written = 0;
    // A run that comes back short is the member's end, where a block-sized read would have
    // come back short (or empty) too: its line is drawn once more.
    do {
      Check(DosCopy(member, library, CopyRunSize, got, written));
      if (written < got) {
        // The blocks that went in whole were each appended and drawn before the one that failed.
        DrawProgressLinesOfRun(entry, stored, stored + WholeBlocks(written), false);
        RuntimeError(RtDiskWriteError);
      }
      std::int64_t before = stored;
      stored += static_cast<std::int64_t>(got);
      std::int64_t whole = before + static_cast<std::int64_t>(got / CopyBlockSize * CopyBlockSize);
      DrawProgressLinesOfRun(entry, before, whole, false);
      if (got < CopyRunSize) DrawProgressLine(entry, stored);
    } while (got == CopyRunSize);
    Check(DosClose(member));
    ConsoleWriteLn();
  }
}

bool WriteLibraryFile() {
  // Only a table the unpacker accepted is ever written back.
  if (!LibraryCountAccepted(MemberCount)) InternalError("library table not read");
  ConsoleSetAttr(AttrWhite);
  ConsoleWriteLn("Creating Kravix! Zumek Archive. . .");
  ConsoleSetAttr(AttrYellow);
  ConsoleWriteLn("  Building File Tree");
  ConsoleWriteLn("  Creating ZUMEK.LBR");

  Text255 path = Concat({HomeDir, "ULS\\ZUMEK.LBR"});
  DosFile library;
  Check(DosCreateWhole(library, path));
  std::uint64_t total = LibraryEntrySize * static_cast<std::uint64_t>(MemberCount + 1);
  for (int i = 1; i <= MemberCount; ++i) total += static_cast<std::uint64_t>(LibraryTable[i].size);
  DosReserve(library, total);
  std::array<std::uint8_t, LibraryEntrySize * LibrarySlots> table{};
  std::size_t tableBytes = LibraryEntrySize * static_cast<std::size_t>(MemberCount + 1);
  for (int i = 0; i <= MemberCount; ++i)
    EncodeLibraryEntry(LibraryTable[i], table.data() + LibraryEntrySize * i);
  WriteAll(library, table.data(), tableBytes);
  std::uint32_t end = 0;
  Check(DosSeekEnd(library, end));
  ConsoleWriteLn("  Storing Zumek files");
  StoreMembers(library);
  Check(DosClose(library));
  Check(DosCommitDirectories());
  return FileExists(path);
}

bool BuildArchive() {
  Text<2> digits = VersionDigits();
  if (!WriteLibraryFile()) return false;
  Text255 archive = Concat({HomeDir, "ULS\\ZUMK", digits, ".ZIP"});
  Text255 library = Concat({HomeDir, "ULS\\ZUMEK.LBR"});
  ConsoleWriteLn(Concat({"  Creating ", archive}));
  WriteCommentFile();
  // Each archiver run must succeed: an archive that exists but lacks the library, the setup
  // files or the comment is no archive made. The setup files may be missing from the work
  // directory (the archiver stores what it finds, or has nothing to add).
  bool moved = RunCommand(Concat({"PKZIP /m ", archive, " ", library, " > nul"})) == 0;
  int added = RunCommand(Concat({"PKZIP ", archive, " KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ > nul"}));
  bool commented = RunCommand(Concat({"PKZIP /z ", archive, " < ", CommentFile, " > nul"})) == 0;
  (void)DosDelete(CommentFile);  // a comment file left behind does no harm
  return moved && (added == 0 || added == ExitZipNothing) && commented && FileExists(archive);
}
