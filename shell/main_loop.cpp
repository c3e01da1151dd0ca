#include "shell/main_loop.h"

#include "common/globals.h"
#include "drivetable/drive_table_builder.h"
#include "drivetable/path_requests.h"
#include "install/install_board.h"
#include "protocols/protocol_file.h"
#include "screen/save_stack.h"
#include "services/outside_commands.h"
#include "shell/display_check.h"
#include "shell/main_menu.h"
#include "shell/startup.h"

void StartProgram() {
  FindHomeAndModules();
  SetUpParameters();
  SaveScreen(MainScreen);
}

void RunMainLoop() {
  do {
    QuitFlag = false;
    MenuChoice = MainMenu();
    ReportedFailure.Clear();
    switch (MenuChoice) {
      case 'A': InstallBoard(); break;
      case 'B': {
        if (!BuildDriveTable()) break;  // refused: back to the menu
        bool board = FileExists(Concat({HomeDir, "KX.EXE"}));
        bool table = FileExists(Concat({HomeDir, "SUPP\\KXDRIVE.TBL"}));
        if (board && table) LaunchBoard();
        break;
      }
      case 'C': WriteProtocolFile(); break;
      default: QuitFlag = true; break;
    }
    if (RunOnce) {
      QuitFlag = true;
    } else {
      MenuChoice = 0;
    }
  } while (!QuitFlag);
}

namespace {
// Paths named on the command line for a drive table that this run never built (an install
// over a board that has run builds none) were not used: the run did not do what it was asked.
void NoteUnusedPathRequests() {
  if (!PathRequestsGiven() || PathRequests.Applied || !ReportedFailure.Empty()) return;
  ReportedFailure =
      "kxsetup: no drive table was built, so --mark, --upload and --download were not used (an install "
      "builds "
      "one only on a first installation: use --build-table)";
}
}  // namespace

void RunProgram() {
  StartProgram();
  RunMainLoop();
  NoteUnusedPathRequests();
  Shutdown();
  __builtin_unreachable();
}
