/*
 * Resolves the given directory, keeps its DOS path in the shared CheckHome and runs the checks in
 * turn, where each prints its own lines and raises one common fault count. CheckHome must be set
 * before the first BoardPath call, which only puts it in front of a name. The count is cleared
 * before the checks and read after them, and it alone decides the closing line and the 0 or 1
 * returned.
 */
#include "check/board_check.h"

#include <cstdio>
#include <string>

#include "check/check_lines.h"
#include "check/check_package.h"
#include "check/check_tables.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_paths.h"
#include "platform/runtime/exit_codes.h"

namespace {
const char* const TreeDirectories[] = {"ULS", "DLS", "SUPP", "LOGS", "DOCS"};

bool FileThere(std::string_view path) {
  DosResolved r;
  return DosResolve(path, r) == 0 && r.exists && !r.isDirectory;
}

void CheckTree() {
  for (const char* sub : TreeDirectories) {
    CheckState state = DirectoryThere(BoardPath(sub)) ? CheckState::Ok : CheckState::Missing;
    CheckLine(state, "directory " + std::string(sub));
  }
}
}  // namespace

std::string DefaultBoardDirectory() {
  std::string kx = DosEnvironmentValue("KX!");
  bool letter = !kx.empty() && ((kx[0] >= 'A' && kx[0] <= 'Z') || (kx[0] >= 'a' && kx[0] <= 'z'));
  // find gives the first colon, so it must come right after the letter: C:\KX is taken, while
  // CC:\KX falls back to the current directory.
  if (letter && kx.find(':') == 1) return kx;
  std::string current;
  int drive = DosGetDrive();
  (void)DosGetCurDir(0, current);
  return std::string(1, static_cast<char>('A' + drive)) + ":\\" + current;
}

int CheckBoard(std::string_view dosDir) {
  DosResolved dir;
  if (DosResolve(dosDir, dir) != 0 || !dir.isDirectory) {
    std::fprintf(stderr, "kxsetup: --check: %.*s is not a directory on the mounted drives\n",
                 static_cast<int>(dosDir.size()), dosDir.data());
    return ExitUsage;
  }
  CheckHome = dir.dosPath;
  if (CheckHome.back() != '\\') CheckHome += '\\';
  // A board has its program or its support directory at least; anything else is some other
  // directory, and a list of everything missing there would say nothing.
  if (!FileThere(BoardPath("KX.EXE")) && !DirectoryThere(BoardPath("SUPP"))) {
    std::fprintf(stderr, "kxsetup: --check: %s holds no board (no KX.EXE, no SUPP)\n", CheckHome.c_str());
    return ExitUsage;
  }
  CheckReset();
  std::printf("Checking the board in %s\n", CheckHome.c_str());
  CheckTree();
  CheckOwnerStamp();
  CheckArchive();
  CheckMembers();
  CheckDriveTable();
  CheckProtocols();
  int faults = CheckFaults();
  if (faults == 0) {
    std::printf("All is well.\n");
    return CheckAllWell;
  }
  std::printf("%d point%s missing or bad.\n", faults, faults == 1 ? "" : "s");
  return CheckSomethingWrong;
}
