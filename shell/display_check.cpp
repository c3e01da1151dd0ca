/*
 * Tests the display through the video BIOS and sets the run's starting state. SetUpParameters ends
 * the program when either test refuses; otherwise it selects the 50-line screen and reads the
 * first argument: "bx" gives MenuChoice B and RunOnce true, "b" only the choice.
 */
#include "shell/display_check.h"

#include <string>

#include "common/globals.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/program_exit.h"
#include "screen/put_text.h"

bool CheckTextMode() {
  Regs r;
  r.SetAh(0x0F);
  Int10(r);
  if (r.Al() == 7) return false;
  CursorOnShape = 0x0607;
  CursorOffShape = 0x0820;
  ScreenBaseSegment = 0xB800;
  ScreenBaseOffset = 0;
  return true;
}

bool CheckAdapter() {
  Regs r;
  r.ax = 0x1200;
  r.bx = 0xFF10;
  Int10(r);
  // BH still holding FF means that no EGA or VGA BIOS answered; only then is the display code
  // asked for, where 7 and 8 are VGA, monochrome and colour.
  if (r.Bh() != 0xFF) return true;
  Regs d;
  d.ax = 0x1A00;
  d.bx = 0x0000;
  Int10(d);
  return d.Bl() == 7 || d.Bl() == 8;
}

void SetUpParameters() {
  ConsoleWindow(1, 1, 80, 25);
  if (!CheckTextMode() || !CheckAdapter()) {
    ConsoleWriteLn("");
    ConsoleWriteLn(" OOPS!!! Got a problem...  I can't set up parameters!");
    ConsoleWriteLn("         Kravix! Zumek requires a Color VGA monitor.");
    ConsoleWriteLn("         KXSetup aborting!");
    ProgramExit(ExitOk);  // a refused display is no error code, as on DOS
  }
  ConsoleTextMode(3, true);
  ConsoleWindow(1, 1, 80, 50);
  SetCursorVisible(false);
  QuitFlag = false;
  RunOnce = false;
  MenuChoice = 0;
  if (ParamCount() >= 1) {
    std::string arg = ParamStr(1);
    char c = arg[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == 'A' || c == 'B' || c == 'C') MenuChoice = c;
    RunOnce = arg.size() > 1;
  }
}
