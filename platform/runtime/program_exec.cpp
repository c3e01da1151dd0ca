// Running a child program (DOS's exec) as a host process that sees the same drives.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/host_programs.h"
#include "platform/runtime/child_process.h"
#include "platform/runtime/dos_emulator.h"
#include "platform/runtime/program_exec.h"

namespace {

int FindProgram(std::string_view program, ExecTarget& t) {
  struct stat st {};
  if (!program.empty() && program.front() == '/') {
    t.host = std::string(program);
    if (stat(t.host.c_str(), &st) != 0) return DosErrorFromErrno(errno, t.host);
    t.isFile = !S_ISDIR(st.st_mode);
    return 0;
  }
  DosResolved r;
  if (int err = DosResolve(program, r)) return err;
  if (!r.exists) return DosErrFileNotFound;
  t.host = r.hostPath;
  t.isFile = !r.isDevice && !r.isDirectory;
  return 0;
}

}  // namespace

namespace {

int Run(const ExecTarget& t, std::string_view tail, int stdinFd, int stdoutFd, int& exitCode) {
  exitCode = 0;
  if (!t.isFile) return DosErrAccessDenied;
  if (!t.hostProgram) {
    // A DOS program runs under the emulator the user named; without one it cannot start.
    if (!EmulatorConfigured() || !IsDosProgram(t.host)) return DosErrBadFormat;
    return RunEmulated(t.host, tail, stdinFd, stdoutFd, exitCode);
  }
  std::vector<std::string> args = DosSplitAt(tail, " \t");
  args.insert(args.begin(), t.host);
  int err = SpawnAndWait(t.host, args, ChildEnvironment(), t.workDir, stdinFd, stdoutFd, -1, exitCode);
  // A DOS memory image that merely has an execute bit (DOS names make programs) is refused by
  // the host, and is still one for the emulator.
  if (err == DosErrBadFormat && EmulatorConfigured() && IsDosProgram(t.host)) {
    return RunEmulated(t.host, tail, stdinFd, stdoutFd, exitCode);
  }
  return err;
}

int FindAndRun(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd, int& exitCode) {
  exitCode = 0;
  ExecTarget t;
  if (int err = ExecFind(program, t)) return err;
  return Run(t, tail, stdinFd, stdoutFd, exitCode);
}

}  // namespace

int ExecFind(std::string_view program, ExecTarget& target) {
  target = ExecTarget{};
  if (int err = FindProgram(program, target)) return err;
  if (target.isFile) {
    target.hostProgram = IsHostExecutable(target.host);
    if (!target.hostProgram && errno != 0) return DosErrorFromErrno(errno, target.host);
  }
  // The child works in the current directory; one the host fails to look at is no reason to
  // start it somewhere else.
  DosWalk here;
  if (int walked = DosWalkPath("", here)) return walked;
  target.workDir = here.hostDir;
  return 0;
}

int ExecFound(const ExecTarget& target, std::string_view tail, int& exitCode) {
  // What the program wrote is on the disk before another program works on it.
  (void)DosCommitDirectories();
  return Run(target, tail, -1, -1, exitCode);
}

int ExecProgram(std::string_view program, std::string_view tail, int& exitCode) {
  (void)DosCommitDirectories();
  return FindAndRun(program, tail, -1, -1, exitCode);
}

int ExecProgramRedirected(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd,
                          int& exitCode) {
  (void)DosCommitDirectories();
  return FindAndRun(program, tail, stdinFd, stdoutFd, exitCode);
}
