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

int FindProgram(std::string_view program, std::string& host) {
  struct stat st {};
  if (!program.empty() && program.front() == '/') {
    host = std::string(program);
    if (stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno, host);
    return S_ISDIR(st.st_mode) ? DosErrAccessDenied : 0;
  }
  DosResolved r;
  if (int err = DosResolve(program, r)) return err;
  if (r.isDevice || r.isDirectory) return DosErrAccessDenied;
  if (!r.exists) return DosErrFileNotFound;
  host = r.hostPath;
  return 0;
}

}  // namespace

namespace {

int Run(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd, int& exitCode) {
  exitCode = 0;
  std::string host;
  if (int err = FindProgram(program, host)) return err;
  if (!IsHostExecutable(host)) {
    // A DOS program runs under the emulator the user named; without one it cannot start.
    if (!EmulatorConfigured() || !IsDosProgram(host)) return DosErrBadFormat;
    return RunEmulated(host, tail, stdinFd, stdoutFd, exitCode);
  }
  std::vector<std::string> args = DosSplitAt(tail, " \t");
  args.insert(args.begin(), host);
  // The child works in the current directory; one the host fails to look at is no reason to
  // start it somewhere else.
  DosWalk here;
  if (int walked = DosWalkPath("", here)) return walked;
  int err = SpawnAndWait(host, args, ChildEnvironment(), here.hostDir, stdinFd, stdoutFd, -1, exitCode);
  // A DOS memory image that merely has an execute bit (DOS names make programs) is refused by
  // the host, and is still one for the emulator.
  if (err == DosErrBadFormat && EmulatorConfigured() && IsDosProgram(host)) {
    return RunEmulated(host, tail, stdinFd, stdoutFd, exitCode);
  }
  return err;
}

}  // namespace

int ExecProgram(std::string_view program, std::string_view tail, int& exitCode) {
  // What the program wrote is on the disk before another program works on it.
  (void)DosCommitDirectories();
  return Run(program, tail, -1, -1, exitCode);
}

int ExecProgramRedirected(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd,
                          int& exitCode) {
  (void)DosCommitDirectories();
  return Run(program, tail, stdinFd, stdoutFd, exitCode);
}
