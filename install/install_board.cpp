#include "install/install_board.h"

#include "common/globals.h"
#include "drivetable/drive_table_builder.h"
#include "install/welcome.h"
#include "package/library_builder.h"
#include "package/library_unpacker.h"
#include "package/owner_stamp.h"
#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "protocols/protocol_file.h"
#include "screen/file_helpers.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "services/outside_commands.h"
#include "services/problem_report.h"
#include "services/writer_lock.h"

namespace {
// The board's data file: the board writes it on its first run, so its absence marks a first
// installation.
constexpr const char* BoardDataFile = "SUPP\\KRAVIX!.DAT";

Text255 HomeWithoutSlash() {
  Text255 path(HomeDir);
  if (path.Last() == '\\') path.Truncate(path.Length() - 1);
  return path;
}

// Existing directories are the usual case of a second install, so a directory that is there
// already is no failure; one that could not be made and is not there ends the program, as an
// unchecked failure does, before anything is written into the tree.
void MakeTreeDirectory(std::string_view path) {
  int err = DosMkDir(path);
  if (err == 0) return;
  DosResolved there;
  if (DosResolve(path, there) == 0 && there.isDirectory) return;
  RuntimeError(err);
}

void CreateTree() {
  if (HomeDir.Length() > 3) MakeTreeDirectory(HomeWithoutSlash());
  for (const char* sub : {"ULS", "DLS", "SUPP", "LOGS", "DOCS"}) MakeTreeDirectory(Concat({HomeDir, sub}));
}

// The steps that can fail; false once a problem has been shown.
bool InstallPackage() {
  CreateTree();
  if (!FileExists("ZUMEK.LBR")) {
    ReportProblem(Problem::LibraryMissing, RefLibraryMissing);
    return false;
  }
  if (!UnpackLibrary()) {
    ReportProblem(Problem::LibraryUnpack, RefLibraryUnpack);
    return false;
  }
  if (!StampOwnerName()) {
    ReportProblem(Problem::OwnerStamp, RefOwnerStamp);
    return false;
  }
  if (!BuildArchive()) {
    ReportProblem(Problem::ArchiveBuild, RefArchiveBuild);
    return false;
  }
  // A copy that failed is reported as the other steps are: no "done" over a missing file.
  if (!InstallFile("KXSETUP.EXE", "") || !InstallFile("KXSETUP.DOC", "DOCS")) {
    ReportProblem(Problem::General, RefInstallFile);
    return false;
  }
  return true;
}

// One install at a time in a home directory and from a work directory: the work directory
// gets the comment file, the home directory everything else. The home directory is made
// first when it is new, since the lock is on the directory itself.
// False when another run holds one of them: nothing was made then.
bool ClaimInstallation() {
  if (!LockDirectoryForWriting(HomeDir) || !LockDirectoryForWriting(SourceDir)) return false;
  if (HomeDir.Length() > 3) DosMkDir(HomeWithoutSlash());
  return LockDirectoryForWriting(HomeDir);
}

void MakeInstallationCurrent() {
  Check(DosChDir(HomeWithoutSlash()));
  int drive = HomeDir.At(0) & ~0x20;  // the letter in either case
  DosSelectDrive(drive - 'A');
  if (DosGetDrive() != drive - 'A') RuntimeError(DosErrInvalidDrive);
}

void FirstRunSteps() {
  if (!FileExists(BoardDataFile)) {
    int column = ConsoleWhereX();
    int row = ConsoleWhereY();
    BuildDriveTable();
    ConsoleWindow(3, 7, 78, 21);
    ConsoleGotoXY(column, row);
  }
  if (!FileExists("SUPP\\ZUMK.PRO")) WriteProtocolFile();
  ConsoleWriteLn();
  if (!FileExists(BoardDataFile)) LaunchBoard();
}

void ShowClosingText() {
  SetCursorVisible(false);
  ConsoleSetAttr(AttrWhite);
  ConsoleWriteLn();
  ConsoleWriteLn();
  ConsoleWriteLn(" This completes the setup process. I hope you enjoy using Kravix! Zumek");
  ConsoleWriteLn(" Thankyou for your support of my work,   Rensik  -  Keep the faith!");
  ConsoleWriteLn();
  ConsoleSetAttr(AttrGreen);
  ConsoleWrite("Strike a key when ready . . . ");
  ConsoleSetAttr(0x07);
  ConsoleReadKey();
}
}  // namespace

void InstallBoard() {
  HomeDir.Clear();
  int column = ConsoleWhereX();
  int row = ConsoleWhereY();
  ConsoleWindow(1, 1, 80, 25);
  SaveScreen(MenuScreen);
  CurrentDirWithSlash(SourceDir);

  AskInstall();
  std::size_t claims = WriterLocksHeld();
  if (!HomeDir.Empty() && !OwnerName.Empty()) {
    if (ClaimInstallation() && InstallPackage()) {
      MakeInstallationCurrent();
      FirstRunSteps();
      ShowClosingText();
    }
  }
  ReleaseWriterLocks(claims);

  SetCursorVisible(false);
  RestoreScreen(MenuScreen);
  ConsoleWindow(1, 1, 80, 25);
  // Keys typed ahead at the closing text must not reach the main menu.
  while (ConsoleKeyPressed()) ConsoleReadKey();
  ConsoleGotoXY(column, row);
  ConsoleSetAttr(0x07);
}
