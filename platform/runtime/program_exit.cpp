/*
 * Ends the run through ProgramExitSaying, which cleans up in a fixed order and then exits; Exiting
 * records that this has begun.
 */
#include "platform/runtime/program_exit.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_files.h"
#include "platform/host/temporaries.h"
#include "platform/runtime/snapshot.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_guard.h"

namespace {

bool Exiting = false;

}  // namespace

void ProgramExitSaying(int code, std::string_view line) {
  // A second entry, such as a failure during the cleanup below, leaves at once without repeating
  // it or running exit handlers.
  if (Exiting) std::_Exit(code);
  Exiting = true;
  (void)DosCommitDirectories();  // whatever a step left to sync
  RemoveTemporaries();
  SnapshotFinal();
  PresenterClose();
  TerminalGuardRestore();
  // The final rows go to the bare descriptor, so text still buffered in stdout has to leave first.
  std::fflush(stdout);
  WriteFinalRows(STDOUT_FILENO);
  if (!line.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::exit(code);
}

void ProgramExit(int code) { ProgramExitSaying(code, {}); }

bool ProgramExiting() { return Exiting; }
void ProgramExitReset() { Exiting = false; }

void HostFailure(int code, std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  ProgramExit(code);
}
