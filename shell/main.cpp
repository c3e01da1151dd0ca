// kxsetup: the setup utility of the Kravix! Zumek bulletin board.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kxsetup_version.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_environment.h"
#include "platform/runtime/platform_start.h"
#include "platform/runtime/program_exit.h"
#include "shell/command_options.h"
#include "shell/main_loop.h"

namespace {

// The limits in this text are written out by hand: 20 characters for the owner, 120 marks. A
// change to MaxOwnerName or DrivePathSlots has to be made here as well.
const char* const HelpText =
    "Usage: kxsetup [ARG]\n"
    "       kxsetup --install --owner NAME --drive L [PATHS] [--yes]\n"
    "       kxsetup --build-table [PATHS] [--yes]\n"
    "       kxsetup --protocols\n"
    "       kxsetup --check [DOSDIR]\n"
    "       kxsetup -h | --help | -V | --version\n"
    "\n"
    "The setup utility of the Kravix! Zumek bulletin board: installs the board from its\n"
    "package library, builds its drive table and writes its protocol definition file.\n"
    "\n"
    "ARG    A, B or C (either case) runs that menu entry at once; an argument longer than\n"
    "       one character (BX, CX, ...) ends the program after the first action.\n"
    "\n"
    "Option runs answer an action's questions from the command line: the run is the unattended\n"
    "one of the key script typing those answers (virtual time; KXSETUP_KEYS must not be set),\n"
    "and the program ends after the action.\n"
    "  --install          installs the board from the current (work) directory, as AX would\n"
    "    --owner NAME     the owner's name, 1 to 20 characters\n"
    "    --drive L        the target drive, mounted; the board goes to L:\\ZUMK\n"
    "  --build-table      builds the drive table, as BX would\n"
    "  --protocols        writes SUPP\\ZUMK.PRO, as CX would\n"
    "  PATHS (with --build-table, or --install when it builds the table: a first installation)\n"
    "    --mark DOSPATH   marks that directory in the path picker (again for more, at most 120)\n"
    "    --upload DOSPATH, --download DOSPATH   the default upload and download paths\n"
    "  --yes              answers the confirmations; without it a run that would ask one\n"
    "                     (--install, --build-table with --mark) prints its key script only\n"
    "  A bad value is refused with exit 64 before anything is written; a path that the scan\n"
    "  does not find ends the run with exit 65, and no table is written.\n"
    "  --check [DOSDIR]   checks an installed board (default: KX!, else the current\n"
    "                     directory): one line per point, ok, missing or bad; writes nothing\n"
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
    "  NO_COLOR           set and not empty: no colours, as on a terminal without them\n"
    "  ESCDELAY           milliseconds a lone Esc waits for the rest of a key (default 25)\n"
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
    "Exit codes: 0 normal end, N a DOS or run-time error number, 64 a bad setting, key script\n"
    "or option, 65 a one-shot run (AX, BX, CX or an option run) whose action failed (a problem\n"
    "screen, the drive table not written, a path the scan did not find; the message goes to\n"
    "stderr too), 70 an internal error (a fault of kxsetup itself, to be reported), 75 another\n"
    "kxsetup is writing in the same board directory or work directory (nothing was changed;\n"
    "try again when it has ended; at the menu a panel says so and the menu comes back),\n"
    "124 no input (no terminal and no script, or the script ran out), 255 Ctrl-Break.\n"
    "--check: 0 all is well, 1 something is missing or bad, 64 no board.\n";

// The short form that follows the message about a wrong command line. It repeats the synopsis of
// HelpText, so a new option belongs in both.
const char* const UsageText =
    "Usage: kxsetup [ARG]\n"
    "       kxsetup --install --owner NAME --drive L [PATHS] [--yes]\n"
    "       kxsetup --build-table [PATHS] [--yes]  |  --protocols  |  --check [DOSDIR]\n"
    "       kxsetup -h | --help | -V | --version\n";

// An unset variable reads as an empty text, so callers can dereference the result or pass it on
// without a null test. The text belongs to the environment and is not to be freed.
const char* SettingValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// A text as one word of the shell, in single quotes.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An option run: the action's questions answered from the options, as an unattended run
// with the key script they make would answer them. Without --yes a run that would ask for
// a confirmation only says what it would type.
int RunOptions(const CommandOptions& options, char* self) {
  // KXSETUP_KEYS is refused even when it is set but empty, hence the direct getenv; an empty
  // KXSETUP_KEYFILE counts as not set.
  if (std::getenv("KXSETUP_KEYS") != nullptr || *SettingValue("KXSETUP_KEYFILE") != 0) {
    std::fputs("kxsetup: the options type their own keys: KXSETUP_KEYS and KXSETUP_KEYFILE must not be set\n",
               stderr);
    return ExitUsage;
  }
  // The drives of the settings, to know the ones the options name; a bad setting is left to
  // the start of the platform, which reports it.
  std::string error;
  // The order matters: OptionDrivesMounted looks up the drives that DosMountDrives has just set
  // up, and is skipped when that failed.
  if (DosMountDrives(SettingValue("KXSETUP_DRIVES"), SettingValue("KXSETUP_LASTDRIVE"), error) &&
      !OptionDrivesMounted(options, error)) {
    std::fprintf(stderr, "kxsetup: %s\n", error.c_str());
    return ExitUsage;
  }
  std::string script = OptionKeyScript(options);
  const char* argument = OptionArgument(options);
  // This stands after the drive check, so an unmounted drive is refused even when the run would
  // only print. --protocols, and --build-table without marks, ask nothing and go on without --yes.
  // For --build-table --mark C:\FILES the line shows KXSETUP_KEYS='Space q y' kxsetup BX.
  if (OptionRunAsks(options) && !options.yes) {
    std::printf("kxsetup: nothing done without --yes; with it, the run types\n  KXSETUP_KEYS=%s kxsetup %s\n",
                ShellQuoted(script).c_str(), argument);
    // The marks are no part of the key script; they reach the builder through RequestOptionPaths.
    // The printed command alone would not set them, so they are listed apart.
    if (!options.marks.empty()) {
      std::printf("and marks in the path picker:");
      for (const std::string& m : options.marks) std::printf(" %s", m.c_str());
      std::printf("\n");
    }
    return ExitOk;
  }
  // The requests must be in place before RunProgram: its main loop starts the builder, and at the
  // end NoteUnusedPathRequests looks at whether they were applied.
  RequestOptionPaths(options);
  PlatformGiveKeyScript(script);
  // The platform gets a command line made up here, as if the user had typed kxsetup BX, and never
  // sees the options. The null closes the list as in a real argv and is not in the count of 2. The
  // const_cast only fits the type: the argument is a string literal and must not be written to.
  char* args[] = {self, const_cast<char*>(argument), nullptr};
  PlatformStart(2, args);
  // RunProgram does not come back: it ends in Shutdown, and the compiler is told that what follows
  // cannot be reached. That is why no value is returned here.
  RunProgram();
}

// --check: the bundled kxcheck, with the directory when one was given.
int RunCheck(const CommandOptions& options) {
  std::string program = LibexecDirectory() + "/kxcheck";
  char name[] = "kxcheck";
  // Without a directory the second entry is null and already ends the list, so kxcheck gets its
  // name alone and picks its own default.
  char* args[] = {name, options.checkDirGiven ? const_cast<char*>(options.checkDir.c_str()) : nullptr,
                  nullptr};
  // On success kxcheck takes the place of this process, and its exit code is the one the caller
  // sees. The lines below are reached only when it could not be started, with errno telling why.
  execv(program.c_str(), args);
  std::fprintf(stderr, "kxsetup: internal error: --check cannot start %s (%s)\n", program.c_str(),
               std::strerror(errno));
  return ExitInternalError;
}

}  // namespace

int main(int argc, char** argv) {
  CommandOptions options;
  std::string error;
  // A wrong command line ends here, before a drive is mounted or the platform started. Both texts
  // go to stderr, which keeps stdout for output that was asked for.
  if (!ReadCommandOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "kxsetup: %s\n", error.c_str());
    std::fputs(UsageText, stderr);
    return ExitUsage;
  }
  switch (options.action) {
    case OptionAction::Help: std::fputs(HelpText, stdout); return ExitOk;
    case OptionAction::Version:
      std::puts("kxsetup " KXSETUP_VERSION_TEXT " (Kravix! Zumek setup utility)");
      return ExitOk;
    // The check hands over to another program without starting the platform, so neither the screen
    // nor a key script is involved.
    case OptionAction::Check: return RunCheck(options);
    case OptionAction::Install:
    case OptionAction::BuildTable:
    case OptionAction::Protocols: return RunOptions(options, argv[0]);
    // CheckTogether has refused options without an action, so argv holds at most plain arguments
    // here, such as AX, and can go to the platform unchanged.
    case OptionAction::None: break;
  }
  PlatformStart(argc, argv);
  RunProgram();
}
