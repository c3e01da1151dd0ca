/*
 * Checks an installed package along three separate paths. CheckArchive reads the whole archive
 * through libzip and compares member names and comment with what the package should have.
 * CheckMembers takes the library from the ULS directory or else out of the archive, walks its
 * entry table and compares each member's bytes with the installed file of that name.
 * CheckOwnerStamp decodes the owner slot of KX.EXE. None hands a result to the others or returns
 * one: they report through CheckLine alone, and BoardPath needs CheckHome set beforehand.
 */
#include "check/check_package.h"

#include <zip.h>

#include <string>
#include <vector>

#include "check/check_lines.h"
#include "common/globals.h"
#include "package/library_builder.h"
#include "package/library_format.h"
#include "package/owner_stamp.h"
#include "platform/dos/dos_paths.h"

namespace {
const char* const ArchiveMembers[] = {"ZUMEK.LBR", "KXSETUP.EXE", "KXSETUP.DOC", "FILE_ID.DIZ"};

std::string ArchiveName() { return "ULS\\ZUMK" + std::string(VersionDigits().View()) + ".ZIP"; }

// The archive's members read whole (a member whose bytes do not match its check value fails),
// or false with why it cannot be read.
bool ReadArchive(std::vector<std::pair<std::string, std::string>>& members, std::string& comment,
                 std::string& why) {
  DosResolved r;
  if (DosResolve(BoardPath(ArchiveName()), r) != 0 || !r.exists) {
    why = "missing";
    return false;
  }
  int err = 0;
  zip_t* za = zip_open(r.hostPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (za == nullptr) {
    // The text of zip_error_strerror belongs to e, so it is copied into why before zip_error_fini
    // releases it.
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    why = zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  bool whole = true;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0) && whole; ++i) {
    auto at = static_cast<zip_uint64_t>(i);
    std::string data;
    zip_file_t* f = zip_fopen_index(za, at, 0);
    whole = f != nullptr;
    char buf[65536];
    zip_int64_t n = 0;
    while (whole && (n = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    // A read error and the end of the member both end the loop above; only a negative n tells them
    // apart.
    if (whole && n < 0) whole = false;
    // An open member that fails to read holds its own error, one that never opened leaves it in
    // the archive. The text has to be taken before zip_fclose frees f.
    if (!whole)
      why = std::string(zip_get_name(za, at, 0)) + ": " + (f ? zip_file_strerror(f) : zip_strerror(za));
    if (f != nullptr) zip_fclose(f);
    members.emplace_back(zip_get_name(za, at, 0), std::move(data));
  }
  int len = 0;
  // The raw flag keeps libzip from converting the comment to UTF-8, so CheckArchive compares the
  // stored bytes.
  const char* c = zip_get_archive_comment(za, &len, ZIP_FL_ENC_RAW);
  comment = c != nullptr ? std::string(c, static_cast<std::size_t>(len)) : std::string();
  // Closes without writing; the comment c points to goes with the archive, so it is copied first.
  zip_discard(za);
  return whole;
}

// The rebuilt library: in the archive, or in ULS when the archiver did not take it there.
bool RebuiltLibrary(std::string& bytes, std::string& where) {
  where = "ULS\\ZUMEK.LBR";
  // A library lying in ULS wins over the one in the archive. After this line where names the
  // archive, also when nothing is found, for the caller's message.
  if (ReadDosFile(BoardPath(where), bytes) == 0) return true;
  std::vector<std::pair<std::string, std::string>> members;
  std::string comment, why;
  ReadArchive(members, comment, why);
  where = ArchiveName();
  for (auto& [name, data] : members) {
    if (name == "ZUMEK.LBR") {
      bytes = std::move(data);
      return true;
    }
  }
  return false;
}

std::string Number(std::size_t n) { return std::to_string(n); }

// One member against its installed file.
void CheckMember(std::string_view name, std::string_view data) {
  std::string installed;
  std::string point = "member " + std::string(name);
  if (ReadDosFile(BoardPath(name), installed) != 0) {
    CheckLine(CheckState::Missing, point + ": not installed");
    return;
  }
  // Equal sizes are settled first, so the loop below can index both by data.size() alone.
  if (installed.size() != data.size()) {
    CheckLine(CheckState::Bad, point + ": " + Number(installed.size()) + " bytes installed, " +
                                   Number(data.size()) + " in the library");
    return;
  }
  std::size_t at = 0;
  while (at < data.size() && installed[at] == data[at]) ++at;
  if (at < data.size()) {
    CheckLine(CheckState::Bad, point + ": differs from the library at byte " + Number(at));
    return;
  }
  CheckLine(CheckState::Ok, point + " (" + Number(data.size()) + " bytes)");
}
}  // namespace

void CheckArchive() {
  std::vector<std::pair<std::string, std::string>> members;
  std::string comment, why;
  std::string point = "archive " + ArchiveName();
  if (!ReadArchive(members, comment, why)) {
    CheckLine(why == "missing" ? CheckState::Missing : CheckState::Bad,
              point + (why == "missing" ? "" : ": not readable (" + why + ")"));
    return;
  }
  std::string names;
  for (auto& m : members) names += " " + m.first;
  bool complete = true;
  // Only an absent name is a fault; further members are accepted and just listed. The match is
  // exact, in letter case too.
  for (const char* want : ArchiveMembers) {
    bool there = false;
    for (auto& m : members) there = there || m.first == want;
    if (!there) {
      CheckLine(CheckState::Missing, point + ": no member " + want);
      complete = false;
    }
  }
  if (comment != ArchiveCommentText) {
    CheckLine(CheckState::Bad,
              point + ": its comment is not the package's (" + Number(comment.size()) + " bytes)");
    complete = false;
  }
  if (complete) CheckLine(CheckState::Ok, point + ":" + names + ", and the package's comment");
}

void CheckMembers() {
  std::string lib, where;
  if (!RebuiltLibrary(lib, where)) {
    CheckLine(CheckState::Missing,
              "library ZUMEK.LBR (rebuilt into " + where + "): the members cannot be checked");
    return;
  }
  std::string point = "library ZUMEK.LBR in " + where;
  if (lib.size() < LibraryEntrySize) {
    CheckLine(CheckState::Bad, point + ": shorter than its header");
    return;
  }
  LibraryEntry header;
  DecodeLibraryEntry(reinterpret_cast<const std::uint8_t*>(lib.data()), header);
  int count = LibraryHeaderCount(header);
  // The header entry comes before one entry per member, so 3 members make a table of 4 entries.
  // data is then the offset of the first member's bytes.
  std::size_t data = LibraryEntrySize * static_cast<std::size_t>(count + 1);
  if (!LibraryCountAccepted(count) || lib.size() < data) {
    CheckLine(CheckState::Bad, point + ": its table is not whole (" +
                                   Number(static_cast<std::size_t>(count < 0 ? 0 : count)) +
                                   " members announced)");
    return;
  }
  CheckLine(CheckState::Ok, point + ": " + Number(static_cast<std::size_t>(count)) + " members");
  for (int i = 1; i <= count; ++i) {
    LibraryEntry e;
    DecodeLibraryEntry(
        reinterpret_cast<const std::uint8_t*>(lib.data()) + LibraryEntrySize * static_cast<std::size_t>(i),
        e);
    std::string name(LibraryEntryName(e));
    // Members lie back to back in table order, so each start depends on the sizes before it. One
    // bad size would misplace everything after it, hence the return rather than a skip.
    if (CheckLibraryEntry(e) != LibraryFault::None || data + static_cast<std::size_t>(e.size) > lib.size()) {
      CheckLine(CheckState::Bad, point + ": member " + name + " is cut or refused");
      return;
    }
    CheckMember(name, std::string_view(lib).substr(data, static_cast<std::size_t>(e.size)));
    data += static_cast<std::size_t>(e.size);
  }
}

void CheckOwnerStamp() {
  std::string exe;
  if (ReadDosFile(BoardPath("KX.EXE"), exe) != 0) {
    CheckLine(CheckState::Missing, "owner stamp: no KX.EXE");
    return;
  }
  OwnerSlotFields f;
  // The failing states use f.offset too. A state without a case here would print no line and count
  // as no fault.
  switch (ReadOwnerSlot(exe, f)) {
    case OwnerSlotState::Held: {
      // The previous owner is held with its bytes doubled; halved they give the name back
      // (but for the top bit, which the doubling lost).
      std::string halved;
      // The cast keeps the shift unsigned where char is signed. A byte 0xE1 doubled to 0x1C2 is
      // held as 0xC2 and halves to 0x61.
      for (char c : f.previous.View()) halved += static_cast<char>(static_cast<std::uint8_t>(c) >> 1);
      CheckLine(CheckState::Ok, "owner in KX.EXE: \"" + f.owner.Str() + "\", previous owner as held: \"" +
                                    f.previous.Str() + "\" (halved: \"" + halved + "\")");
      return;
    }
    case OwnerSlotState::NoSlot:
      CheckLine(CheckState::Bad, "owner stamp: KX.EXE is too short for the slot its last bytes name (" +
                                     Number(f.offset) + ")");
      return;
    case OwnerSlotState::NoTag:
      CheckLine(CheckState::Bad, "owner stamp: no 00000 tag in KX.EXE at byte " + Number(f.offset));
      return;
    case OwnerSlotState::BadLength:
      CheckLine(CheckState::Bad, "owner stamp: a name length over 20 in KX.EXE at byte " + Number(f.offset));
      return;
  }
}
