#include "package/owner_stamp.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/globals.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_find.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "screen/file_helpers.h"
#include "services/problem_report.h"

namespace {

// The slot lies at the locator's value plus this; the locator is the file's last two bytes.
constexpr std::uint32_t SlotBase = 32767;
constexpr std::size_t NameWidth = 20;
constexpr std::size_t TagWidth = 5;
constexpr std::uint32_t OwnerLengthOffset = 5;
constexpr std::uint32_t PreviousOffset = 27;
constexpr std::size_t SlotWidth = PreviousOffset + 1 + NameWidth;  // 48

void ReadExactly(DosFile& file, std::uint8_t* bytes, std::size_t count) {
  std::size_t got = 0;
  Check(DosRead(file, bytes, count, got));
  if (got < count) RuntimeError(RtDiskReadError);
}

void WriteExactly(DosFile& file, const std::uint8_t* bytes, std::size_t count) {
  std::size_t written = 0;
  Check(DosWrite(file, bytes, count, written));
  if (written < count) RuntimeError(RtDiskWriteError);
}

// A length byte and the name filled out with spaces.
void PutNameField(std::uint8_t* field, std::string_view name) {
  field[0] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < NameWidth; ++i) {
    field[1 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : static_cast<std::uint8_t>(' ');
  }
}

// The date and time from a directory search, as the stamp is to get them back.
bool NoteFileStamp(std::string_view path, std::uint32_t& stamp) {
  std::array<std::uint8_t, DtaSize> dta{};
  std::uint8_t* previous = DosGetDta();
  DosSetDta(dta.data());
  bool found = DosFindFirst(path, DosAttrAny) == 0;
  if (found) stamp = DtaEntryStamp(dta.data());
  DosFindClose(dta.data());
  DosSetDta(previous);
  return found;
}

bool RefuseSlot(DosFile& file) {
  ReportProblem(Problem::General, RefOwnerSlot);
  Check(DosClose(file));
  return false;
}

}  // namespace

Text255 UpperCaseText(std::string_view text) {
  Text255 upper;
  for (char c : text) upper.Append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return upper;
}

bool StampOwnerName() {
  Text255 dir = UpperCaseText(HomeDir);
  if (dir.Last() != '\\') dir.Append('\\');
  Text255 path = Concat({dir, "KX.EXE"});

  ConsoleWriteLn();
  ConsoleSetAttr(AttrWhite);
  ConsoleWrite("Installing your name... ");
  ConsoleSetAttr(0x07);

  std::uint32_t stamp = 0;
  bool haveStamp = NoteFileStamp(path, stamp);
  // A KX.EXE that is a link, or has other names, may be a program the board shares with
  // others: the stamp goes into a copy of its own.
  Check(DosSeparate(path));
  DosFile file;
  Check(DosOpen(file, path, DosAccess::ReadWrite));

  std::uint32_t size = 0;
  Check(DosFileSize(file, size));
  if (size < 2) RuntimeError(RtDiskReadError);
  std::uint8_t locator[2];
  Check(DosSeek(file, size - 2));
  ReadExactly(file, locator, 2);
  std::uint32_t slot = SlotBase + (locator[0] | static_cast<std::uint32_t>(locator[1]) << 8);
  // A slot that would run into the locator or past the end is no slot: writing it would
  // change the locator or the file's length.
  if (slot + SlotWidth > size - 2) return RefuseSlot(file);

  std::uint8_t head[TagWidth + 1];
  Check(DosSeek(file, slot));
  ReadExactly(file, head, sizeof head);
  for (std::size_t i = 0; i < TagWidth; ++i) {
    if (head[i] != '0') return RefuseSlot(file);
  }
  std::uint8_t stored = head[OwnerLengthOffset];
  std::array<std::uint8_t, 255> storedName{};
  ReadExactly(file, storedName.data(), stored);
  Text<NameWidth> previous;
  for (std::size_t i = 0; i < stored && i < NameWidth; ++i) {
    previous.Append(static_cast<char>(static_cast<std::uint8_t>(storedName[i] * 2)));
  }

  // The whole slot goes out in one write, the byte between the two fields as it was: a write
  // that fails leaves the program as packed, never with one field new and the other old.
  std::uint8_t whole[SlotWidth];
  Check(DosSeek(file, slot));
  ReadExactly(file, whole, sizeof whole);
  PutNameField(whole + PreviousOffset, previous);
  for (std::size_t i = 0; i < TagWidth; ++i) whole[i] = '0';
  PutNameField(whole + TagWidth, Text<NameWidth>(OwnerName));
  Check(DosSeek(file, slot));
  WriteExactly(file, whole, sizeof whole);

  Check(DosCommitFile(file));  // changed in place: on the disk before it is reported done
  Check(DosClose(file));
  if (haveStamp) SetFileStamp(path, stamp);
  ConsoleSetAttr(AttrYellow);
  ConsoleWrite("Done!");
  ConsoleWriteLn();
  return true;
}

OwnerSlotState ReadOwnerSlot(std::string_view exe, OwnerSlotFields& fields) {
  fields = OwnerSlotFields{};
  if (exe.size() < 2) return OwnerSlotState::NoSlot;
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(exe[at]); };
  fields.offset = SlotBase + (byte(exe.size() - 2) | static_cast<std::uint32_t>(byte(exe.size() - 1)) << 8);
  std::size_t slot = fields.offset;
  if (slot + SlotWidth > exe.size() - 2) return OwnerSlotState::NoSlot;
  for (std::size_t i = 0; i < TagWidth; ++i) {
    if (exe[slot + i] != '0') return OwnerSlotState::NoTag;
  }
  std::uint8_t owner = byte(slot + OwnerLengthOffset);
  std::uint8_t previous = byte(slot + PreviousOffset);
  if (owner > NameWidth || previous > NameWidth) return OwnerSlotState::BadLength;
  fields.owner.Assign(exe.substr(slot + OwnerLengthOffset + 1, owner));
  fields.previous.Assign(exe.substr(slot + PreviousOffset + 1, previous));
  return OwnerSlotState::Held;
}
