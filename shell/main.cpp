// kxsetup: the setup utility of the Kravix! Zumek bulletin board.
#include <cstdio>
#include <cstring>

#include "kxsetup_version.h"
#include "platform/runtime/platform_start.h"
#include "platform/runtime/program_exit.h"
#include "shell/main_loop.h"

namespace {

const char* const HelpText =
    "Usage: kxsetup [ARG]\n"
    "       kxsetup -h | --help | -V | --version\n"
    "\n"
    "The setup utility of the Kravix! Zumek bulletin board: installs the board from its\n"
    "package library, builds its drive table and writes its protocol definition file.\n"
    "\n"
    "ARG    A, B or C (either case) runs that menu entry at once; an argument longer than\n"
    "       one character (BX, CX, ...) ends the program after the first action.\n"
    "\n"
    "Settings (environment):\n"
    "  KXSETUP_DRIVES     DOS drives on host directories, e.g. 'C=/srv/dos/c;D=/mnt/files'\n"
    "                     (default: drive C is the current directory)\n"
    "  KXSETUP_LASTDRIVE  the last drive letter DOS reports (default E or the highest mounted)\n"
    "  KXSETUP_ADAPTER    vga (default), ega, cga or mda\n"
    "  KXSETUP_KEYS       an unattended key script, e.g. 'Down Down Enter \"text\" [Esc]'\n"
    "  KXSETUP_KEYFILE    a file holding a key script\n"
    "  KXSETUP_SNAPSHOTS  a directory for screen snapshots (NNNN.json, final.json)\n"
    "  KXSETUP_MOUSE      0: no mouse; 1 (default): the mouse where the terminal reports it\n"
    "  KX!                the board's home directory (e.g. D:\\BBS)\n"
    "  COMSPEC            the command interpreter (default: the bundled one)\n"
    "  KXSETUP_DOSEMU     an emulator (dosbox) for DOS programs such as a real KX.EXE\n"
    "  KXSETUP_DOSEMU_HEADLESS=1  run the emulator without a window\n"
    "\n"
    "Keys: F1 (or ? at the menu and in the picker) shows the keys that act there; any key\n"
    "closes it. In the drive table's path picker / or F7 finds a directory by part of its path\n"
    "(case does not matter), n or Shift-F7 finds the next one; Esc or an empty line leaves.\n"
    "The mouse: a click on a menu entry chooses it; in the picker a click moves the cursor,\n"
    "a double click marks or unmarks, the wheel moves three lines. Shift selects as usual.\n"
    "Key scripts: Click COL ROW is a mouse click at that screen position.\n"
    "\n"
    "Exit codes: 0 normal end, N a DOS or run-time error number, 64 a bad setting or key\n"
    "script, 70 an internal error (a fault of kxsetup itself, to be reported), 75 another\n"
    "kxsetup is writing in the same board directory or work directory (nothing was changed;\n"
    "try again when it has ended), 124 no input (no terminal and no script, or the script\n"
    "ran out), 255 Ctrl-Break.\n";

const char* const UsageText =
    "Usage: kxsetup [ARG]\n"
    "       kxsetup -h | --help | -V | --version\n";

enum class Option { None, Help, Version, Bad };

// The program's own arguments never begin with '-', so every such argument is an option.
Option ReadOptions(int argc, char** argv) {
  Option found = Option::None;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') continue;
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      if (found == Option::None) found = Option::Help;
    } else if (std::strcmp(a, "-V") == 0 || std::strcmp(a, "--version") == 0) {
      if (found == Option::None) found = Option::Version;
    } else {
      std::fprintf(stderr, "kxsetup: unknown option %s\n", a);
      return Option::Bad;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  switch (ReadOptions(argc, argv)) {
    case Option::Help: std::fputs(HelpText, stdout); return ExitOk;
    case Option::Version:
      std::puts("kxsetup " KXSETUP_VERSION_TEXT " (Kravix! Zumek setup utility)");
      return ExitOk;
    case Option::Bad: std::fputs(UsageText, stderr); return ExitUsage;
    case Option::None: break;
  }
  PlatformStart(argc, argv);
  RunProgram();
}
