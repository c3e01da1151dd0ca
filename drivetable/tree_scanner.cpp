#include "drivetable/tree_scanner.h"

#include <cstdint>
#include <cstring>

#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/drive_table.h"
#include "drivetable/log_line.h"
#include "drivetable/number_text.h"
#include "drivetable/scan_list.h"
#include "platform/dos/dos_find.h"
#include "platform/runtime/console.h"
#include "platform/runtime/program_exit.h"
#include "screen/put_text.h"

Text<2> DrivePrefix;
Text<2> LastRecordedDrive;
Text<80> CurrentPath;

namespace {
constexpr std::size_t PatternBytes = 80;

std::uint8_t Dta[DtaSize];
std::uint8_t* PreviousDta = nullptr;
char Pattern[PatternBytes];
DirNode* Root = nullptr;

// The pattern of a listing, zero-terminated in its buffer. One that does not fit names a
// directory deeper than DOS allows, which DOS could not list either; nor can DOS list a path
// with an empty component, which a name cut to nothing leaves (a name that begins with a byte
// outside 20h to 7Eh). The host would take it for the parent and list that again.
bool BuildPattern() {
  std::memset(Pattern, 0, sizeof Pattern);
  Text255 p = Concat({DrivePrefix, CurrentPath, "\\*.*"});
  if (p.Length() >= PatternBytes || p.View().find("\\\\") != std::string_view::npos) return false;
  std::memcpy(Pattern, p.chars.data(), p.Length());
  return true;
}

Text<80> EntryName() {
  Text<80> name("\\");
  for (std::size_t i = DtaName; i < DtaSize; ++i) {
    std::uint8_t b = Dta[i];
    if (b < 0x20 || b > 0x7E) break;
    name.Append(static_cast<char>(b));
  }
  return name;
}

// The host directories of the current path, root first: a directory reached again through a
// host link to one of them is not gone into (it would hold the same tree again and again).
constexpr int MaxDepth = 40;  // a 64-character path has fewer levels
struct HostDir {
  std::uint64_t device = 0, inode = 0;
};
HostDir OnPath[MaxDepth];
int Depth = 0;
HostDir Listed;            // the directory ListDirectory listed last
bool ListedKnown = false;  // ... when the host told
bool Refused = false;      // the host refused to list it

bool AlreadyOnPath(const HostDir& d) {
  for (int i = 0; i < Depth; ++i) {
    if (OnPath[i].device == d.device && OnPath[i].inode == d.inode) return true;
  }
  return false;
}

// Depth-first over a chain of siblings; false once a listing failed, which ends the drive.
bool SiblingWalk(DirNode* node) {
  for (; node; node = node->NextSibling) {
    std::size_t before = CurrentPath.Length();
    CurrentPath.Append(node->Name);
    bool children = ListDirectory(node);
    if (DrivePrefix.Empty()) return false;
    // A directory the host does not let us list is passed over with its subtree: the cause is
    // the host's alone (DOS has no such thing), and the directories after it are still offered.
    if (Refused) {
      CurrentPath.Truncate(before);
      continue;
    }
    RecordDirectory();
    HostDir here = Listed;
    bool known = ListedKnown;
    if (children && known && Depth < MaxDepth) {
      OnPath[Depth++] = here;
      bool walked = SiblingWalk(node->FirstChild);
      --Depth;
      if (!walked) return false;
    } else if (children && !SiblingWalk(node->FirstChild)) {
      return false;
    }
    CurrentPath.Truncate(before);
  }
  return true;
}
}  // namespace

void StartScan() {
  ScanListCreate();
  LastRecordedDrive.Clear();
  FoundCount = 0;
  MarkedCount = 0;
  ReleaseDirNodes();  // the last scan's tree: a rebuild must not add a tree's worth each time
  Root = NewDirNode({});
  CurrentPath.Clear();
  PreviousDta = DosGetDta();
  if (!PreviousDta) {
    ConsoleWriteLn("Unable to get current DTA, aborting.");
    ProgramExit(ExitOk);  // the DOS program gave up without an error code here
  }
  DosSetDta(Dta);
  if (DosGetDta() != Dta) {
    ConsoleWriteLn("Cannot reset DTA, aborting.");
    ProgramExit(ExitOk);  // the DOS program gave up without an error code here
  }
  DosWalkAheadBegin();  // the walk's next listings are read while it records
}

void ScanDrive(std::string_view prefix) {
  DrivePrefix = prefix;
  CurrentPath.Clear();
  SiblingWalk(Root);
  CurrentPath.Clear();
}

void FinishScan() {
  if (ScanListExists()) ScanListFlush();
  DosFindClose(Dta);
  DosWalkAheadEnd();
  DosSetDta(PreviousDta);
}

bool ListDirectory(DirNode* node) {
  std::memset(Dta, 0, DtaAttr);
  std::memset(Pattern, 0, sizeof Pattern);
  bool found = false;
  DirNode* last = nullptr;
  // Directories as well as ordinary files are listed (mask 10h), but files never pass the
  // attribute test, so the search hands over the directories alone.
  bool listed = false;
  Refused = false;
  ListedKnown = false;
  int err = BuildPattern() ? DosFindFirstSubdirectory(Pattern, listed) : DosErrPathNotFound;
  if (!listed) {
    // Only the host refuses a listing (permission denied); every other failure ends the drive.
    if (err == DosErrAccessDenied && !CurrentPath.Empty()) {
      Refused = true;
      return false;
    }
    DrivePrefix.Clear();
    return false;
  }
  if (err != 0) return false;
  ListedKnown = DosFindHostDirectory(Listed.device, Listed.inode);
  // A link back to a directory the walk is inside: listed, offered, not gone into.
  if (ListedKnown && AlreadyOnPath(Listed)) {
    DosFindClose(Dta);
    return false;
  }
  do {
    Text<80> name = EntryName();
    if (Dta[DtaAttr] != DosAttrDirectory) continue;
    if (name == "\\." || name == "\\..") continue;
    DirNode* child = NewDirNode(name);
    if (last) {
      last->NextSibling = child;
    } else {
      node->FirstChild = child;
    }
    last = child;
    found = true;
  } while (DosFindNext() == 0);
  return found;
}

void RecordDirectory() {
  if (!(DrivePrefix == LastRecordedDrive)) {
    RecordPath(DrivePrefix);
    LastRecordedDrive = DrivePrefix;
  }
  if (!CurrentPath.Empty() && DrivePrefix.Length() + CurrentPath.Length() <= 32) {
    RecordPath(Concat({DrivePrefix, CurrentPath}));
  }
}

void RecordPath(std::string_view path) {
  ++FoundCount;
  std::uint8_t row = StartLogLine();
  PutText(NumberText(FoundCount, 4), 2, row, AttrYellow);
  PutText("... ", 6, row, AttrRed);
  PutText(path, 10, row, AttrWhite);
  ScanListAppend(path);
  Text255 downloads = Concat({HomeDir, "DLS"});
  Text255 uploads = Concat({HomeDir, "ULS"});
  if (downloads == path && DriveTable.DownloadPath.Empty()) {
    DriveTable.DownloadPath = downloads;
    DownloadChoice = downloads;
  } else if (uploads == path && DriveTable.UploadPath.Empty()) {
    DriveTable.UploadPath = uploads;
    UploadChoice = uploads;
  }
}
