#include "platform/runtime/fatal_error.h"

#include <cstdio>
#include <string>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/console.h"
#include "platform/runtime/program_exit.h"

namespace {

const char* ErrorText(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "file access denied";
    case 6: return "invalid file handle";
    case 15: return "invalid drive number";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 203: return "heap overflow";
    default: return "input/output error";
  }
}

// A fatal line goes where DOS put it, on the screen at the cursor (on a row of its own), and
// to stderr.
[[noreturn]] void FatalLine(const std::string& line, int code) {
  if (!ProgramExiting()) {
    BiosKeyboardTakeBreak();
    ConsoleWriteClosingLine(line);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  ProgramExit(code);
}

}  // namespace

void RuntimeError(int code) {
  // Files closed before the failure are whole and in place before it is shown; one of them
  // that failed on the way to the disk failed first, and is the error reported.
  if (int earlier = DosFinishWrites()) code = earlier;
  char line[96];
  std::snprintf(line, sizeof line, "Runtime error %d: %s.", code, ErrorText(code));
  FatalLine(line, code);
}

void InternalError(std::string_view what) {
  FatalLine("kxsetup: internal error: " + std::string(what), ExitInternalError);
}

void EndWithLine(int code, std::string_view line) { FatalLine(std::string(line), code); }
