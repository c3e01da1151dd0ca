// kxcheck: the program behind kxsetup --check, bundled beside command and pkzip so that the
// archive reader it needs is not loaded by every run of kxsetup.
#include "check/board_check.h"
#include "platform/runtime/tool_start.h"

int main(int argc, char** argv) {
  PlatformStartTool(argc, argv);
  return CheckBoard(argc > 1 ? std::string_view(argv[1]) : DefaultBoardDirectory());
}
