#include "services/outside_commands.h"

#include <cstdint>
#include <string>

#include "common/globals.h"
#include "common/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_find.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "platform/runtime/program_exec.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"

namespace {
// Every child run ends in the installer's progress window, whatever window was set before.
void BackToInstallWindow(int column, int row) {
  ConsoleWindow(3, 7, 78, 21);
  ConsoleGotoXY(column, row);
}
}  // namespace

int RunCommand(std::string_view commandLine) {
  Text255 line(commandLine);
  int column = ConsoleWhereX();
  int row = ConsoleWhereY();
  std::string interpreter = DosEnvironmentValue("COMSPEC");
  // An empty COMSPEC names no interpreter: the run fails without a word, like any other.
  int result = -1;
  if (!interpreter.empty()) {
    int exitCode = 0;
    if (ExecProgram(interpreter, Concat({" /C ", line}), exitCode) == 0) result = exitCode;
  }
  BackToInstallWindow(column, row);
  return result;
}

bool InstallFile(std::string_view fileName, std::string_view destination) {
  Text255 name(fileName);
  Text255 dest(destination);
  ConsoleSetAttr(AttrGreen);
  ConsoleWrite(" Installing ");
  ConsoleSetAttr(AttrWhite);
  ConsoleWrite(name);
  ConsoleGotoXY(40, ConsoleWhereY());
  ConsoleSetAttr(AttrGreen);
  ConsoleWrite(". . . ");
  // COPY wants a directory name, so the home directory goes without its trailing backslash.
  Text255 target(HomeDir);
  if (dest.Empty()) {
    if (target.Last() == '\\') target.Truncate(target.Length() - 1);
  } else {
    target.Append(dest);
  }
  bool copied = RunCommand(Concat({"COPY ", name, " ", target, " > nul"})) == 0;
  ConsoleSetAttr(copied ? AttrYellow : AttrRed);
  ConsoleWriteLn(copied ? "Done!" : "Failed!");
  return copied;
}

void LaunchBoard() {
  int column = ConsoleWhereX();
  int row = ConsoleWhereY();
  SavedScreen beforeBoard = nullptr;
  SaveScreen(beforeBoard);
  // A board program that is not there is passed over without a word, and so is one that
  // cannot be started; a host that fails to look for it (an I/O error, a refusal) is a failed
  // DOS call like any other unchecked one: the program ends with its number.
  ExecTarget board;
  int found = ExecFind("KX.EXE", board);
  if (found != DosErrFileNotFound && found != DosErrPathNotFound) {
    Check(found);
    int exitCode = 0;
    (void)ExecFound(board, " C", exitCode);
  }
  RestoreScreen(beforeBoard);
  BackToInstallWindow(column, row);
  ConsoleSetAttr(AttrYellow);
  SetCursorVisible(false);
}

bool FileExists(std::string_view name) {
  std::uint8_t dta[DtaSize] = {};
  std::uint8_t* previous = DosGetDta();
  DosSetDta(dta);
  bool found = DosFindFirst(name, DosAttrAny) == 0;
  DosFindClose(dta);
  DosSetDta(previous);
  return found;
}
