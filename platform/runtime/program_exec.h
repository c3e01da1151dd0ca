// Running programs (DOS's exec, 4Bh) as host processes that see the same drives.
#pragma once

#include <string>
#include <string_view>

// 4Bh: runs a program with a command tail and waits for it. A name with a drive or a relative
// name is a DOS path, one starting with '/' a host path. The child gets the tail split at
// blanks, the current DOS directory's host directory as working directory, and the drives in
// KXSETUP_DRIVES. Not found: 2; not a host executable: 11 (bad format), nothing started,
// unless it is a DOS program and KXSETUP_DOSEMU names an emulator: then it runs there.
// The terminal is given back while the child runs.
int ExecProgram(std::string_view program, std::string_view tail, int& exitCode);
// ExecProgram in two steps, for a caller that tells a program that is not there from a host
// that failed to look for it. ExecFind looks for the program and for the directory the child
// works in: 0, or the DOS error of that lookup (2 or 3: not there; 5 and the like: the host
// refused or failed to look). ExecFound then starts what was found, as ExecProgram does.
struct ExecTarget {
  std::string host;          // the program's host file
  std::string workDir;       // the host directory of the current DOS directory
  bool isFile = false;       // false: the name is a directory or a device, which cannot be run
  bool hostProgram = false;  // a program the host starts (else a DOS program, or none)
};
int ExecFind(std::string_view program, ExecTarget& target);
int ExecFound(const ExecTarget& target, std::string_view tail, int& exitCode);
// The same with the child's standard input and output on the given host descriptors
// (-1: inherited), for the command interpreter's redirections.
int ExecProgramRedirected(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd,
                          int& exitCode);
// True when ExecProgram can start a host file: a host executable, or a DOS program while
// KXSETUP_DOSEMU names an emulator to run it in.
bool CanExecProgram(const std::string& hostPath);
