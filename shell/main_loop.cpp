#include "shell/main_loop.h"

#include "common/globals.h"
#include "drivetable/drive_table_builder.h"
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
        BuildDriveTable();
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

void RunProgram() {
  StartProgram();
  RunMainLoop();
  Shutdown();
  __builtin_unreachable();
}
