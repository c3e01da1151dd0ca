/*
 * Runs one build from locking to the written table. BuildDriveTable locks both directories, loads
 * the stored table, scans each usable drive into the scan list, applies any requested paths and
 * opens the picker. SaveSequence then moves marks and defaults into DriveTable and writes the
 * file. MarkedCount changes its role on the way: the picker counts marks with it, and the save
 * restarts it from zero as the number of the last filled slot.
 */
#include "drivetable/drive_table_builder.h"

#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/drive_enumeration.h"
#include "drivetable/drive_table.h"
#include "drivetable/drive_table_load.h"
#include "drivetable/log_line.h"
#include "drivetable/number_text.h"
#include "drivetable/path_picker.h"
#include "drivetable/path_requests.h"
#include "drivetable/scan_list.h"
#include "drivetable/tree_scanner.h"
#include "platform/runtime/console.h"
#include "platform/runtime/exit_codes.h"
#include "platform/runtime/program_exit.h"
#include "screen/command_key.h"
#include "screen/file_helpers.h"
#include "screen/frames.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "services/writer_lock.h"

namespace {
constexpr std::uint8_t AttrHelp = 0x4F;

constexpr std::string_view HelpLines[] = {
    " Kravix!  has a built-in filefinder which requires a  drive ",
    " configuration  table.  You may select up to 120 individual ",
    " paths, a default upload  and a default download  path  for ",
    " Kravix!  to  use.  At minimum,  you must specify a default ",
    " upload and download path. They may however, be one and the ",
    " same. If no paths are specified, Kravix!  will disable the ",
    " built-in filefinder and will use the  main KX directory as ",
    " its default upload and download paths.                     ",
    "                             Strike a key when ready . . .  ",
};

// A key that is not N or n; an extended key is consumed whole and confirms too.
bool AskSave() {
  if (MarkedCount == 0) return false;
  // Reset before the answer is known, because StorePath counts up from here to choose its slots.
  MarkedCount = 0;
  PutText(" Save Drive Table (Y/n) ", 2, 24, AttrYellow);
  // Window coordinates: the window starts at column 2, so this is screen column 26, right behind
  // the 24-character question.
  ConsoleGotoXY(25, 23);
  ConsoleClearToEol();
  std::uint8_t key = ReadWholeKey();
  return key != 'N' && key != 'n';
}

// Replaces all slots at once, so a shorter selection leaves no older paths behind. It runs only
// after a confirmed save; with no marks or the answer N, the slots keep what they held.
void StoreMarkedPaths() {
  for (Text<32>& slot : DriveTable.Paths) slot.Clear();
  ScanListReopen();
  for (std::int32_t n = 1; n <= FoundCount; ++n) {
    ScanEntry e = ScanListReadNext();
    // The limit is tested before StorePath raises the count; without it a 121st mark would be
    // written past the end of Paths.
    if (e.Marked && MarkedCount < DrivePathSlots) StorePath(e.Path);
  }
  ScanListDiscard();
}

void LogDefault(std::string_view label, std::string_view path) {
  std::uint8_t row = StartLogLine();
  PutText(label, 2, row, AttrGreen);
  PutText(path, 25, row, AttrWhite);
}

void SaveSequence() {
  if (AskSave()) StoreMarkedPaths();
  // An empty choice does not erase a default: the path from the stored table or an earlier build
  // stays in force.
  if (!UploadChoice.Empty()) DriveTable.UploadPath = UploadChoice;
  if (!DownloadChoice.Empty()) DriveTable.DownloadPath = DownloadChoice;
  if (!DriveTable.UploadPath.Empty()) LogDefault(" Storing Upload Path ", DriveTable.UploadPath);
  if (!DriveTable.DownloadPath.Empty()) LogDefault(" Storing Download Path ", DriveTable.DownloadPath);
  // Needed for the case where StoreMarkedPaths, which discards the list itself, did not run.
  ScanListDiscard();
  WriteDriveTable();
  DriveLetters.Clear();
  ConsoleDelay(1000);
}

// A path named on the command line that the scan did not record: the run ends there, before
// the picker, and no table is written.
[[noreturn]] void EndForMissingPath(const Text<32>& path) {
  PutText(Concat({" Not found by the scan: ", path, " "}), 2, 24, AttrYellow);
  ScanListDiscard();
  HostFailure(
      ExitActionFailed,
      Concat({"kxsetup: ", path, " is not among the directories the scan found; no drive table was written"})
          .View());
}

// The window lies just inside the frame, and the nine help lines fill its rows 10 to 18 exactly.
// The closing ConsoleGotoXY parks the cursor in its last cell.
void ShowHelp() {
  DrawFrame(10, 9, 71, 19, {}, AttrHelp);
  ConsoleWindow(11, 10, 70, 18);
  ConsoleClearWindow();
  std::uint8_t row = 10;
  for (std::string_view line : HelpLines) PutText(line, 11, row++, AttrHelp);
  ConsoleGotoXY(60, 9);
  ReadWholeKey();
}
}  // namespace

// MarkedCount must be below 120 on entry. The count is raised first and then names the slot: from
// 4 it becomes 5, and the path goes to Paths[4], cut at 32 characters.
void StorePath(std::string_view path) {
  ++MarkedCount;
  DriveTable.Paths[static_cast<std::size_t>(MarkedCount - 1)] = path;
  std::uint8_t row = StartLogLine();
  PutText(Concat({NumberText(MarkedCount, 4), ": "}), 2, row, AttrWhite);
  PutText("Storing ", 8, row, AttrGreen);
  PutText(path, 16, row, AttrWhite);
}

bool BuildDriveTable() {
  // The table goes to the home directory, the scan's work file to the current one.
  std::size_t claims = WriterLocksHeld();
  Text255 current;
  CurrentDirWithSlash(current);
  if (!LockDirectoryForWriting(HomeDir) || !LockDirectoryForWriting(current)) {
    ReleaseWriterLocks(claims);
    return false;
  }
  StartFromStoredTable();  // read under the lock, so no other run is writing it meanwhile
  SavedScreen entry = nullptr;
  SaveScreen(entry);
  ConsoleClearWindow();
  ShowHelp();
  DrawFrame(1, 1, 80, 25, "Building Kravix! Drive Configuration Table", 0x07);
  ConsoleWindow(2, 2, 79, 24);
  ConsoleClearWindow();
  EnumerateDrives();
  // Without a usable drive the scan, the picker and the save are all skipped, the table file is
  // not touched, and the result is still true.
  if (!DriveLetters.Empty()) {
    // Must come before the loop below, which uses the letters up.
    PutText(Concat({" From ", DriveLetters, " \xAF"}), 46, 1, 0x07);
    DownloadChoice.Clear();
    UploadChoice.Clear();
    StartScan();
    // Takes one letter per turn off the front: "ACD" scans "A:" and leaves "CD".
    while (!DriveLetters.Empty()) {
      Text<2> prefix;
      prefix.Append(static_cast<char>(DriveLetters.At(0)));
      prefix.Append(':');
      // Copied to a text of its own first, since the view points into DriveLetters itself.
      Text255 rest(DriveLetters.View().substr(1));
      DriveLetters = rest;
      ScanDrive(prefix);
    }
    FinishScan();
    ScanListReopen();
    Text<32> missing;
    // Requests are checked against the finished scan; a path that was not found ends the program
    // here, so neither the picker nor the save is reached.
    if (PathRequestsGiven() && !ApplyPathRequests(missing)) EndForMissingPath(missing);
    PickPaths();
    SaveSequence();
  }
  ConsoleWindow(1, 1, 80, 25);
  RestoreScreen(entry);
  ReleaseWriterLocks(claims);
  return true;
}
