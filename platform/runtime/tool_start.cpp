/*
 * Readies a tool before its own work: the signal first, then the drives, then the command tail.
 */
#include "platform/runtime/tool_start.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_environment.h"
#include "platform/runtime/exit_codes.h"

// With the signal ignored, a write past the limit returns to its caller.
void ShortWritesAtTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

void PlatformStartTool(int argc, char** argv) {
  ShortWritesAtTheFileSizeLimit();
  const char* drives = std::getenv("KXSETUP_DRIVES");
  const char* lastDrive = std::getenv("KXSETUP_LASTDRIVE");
  std::string error;
  if (!DosMountDrives(drives ? drives : "", lastDrive ? lastDrive : "", error)) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "tool", error.c_str());
    std::exit(ExitBadSetting);
  }
  std::string tail;
  // Each argument gets a blank before it, the first included: a and b give " a b", and no
  // arguments an empty tail.
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  SetCommandTail(tail);
}
