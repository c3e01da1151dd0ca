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

#include "platform/dos.h"
#include "platform/dos_emulator.h"
#include "platform/dos_internal.h"
#include "platform/runtime.h"
#include "platform/terminal_guard.h"

extern char** environ;

namespace {

// Only the last path component counts, in upper or lower case: /c/setup.com matches. The length
// test keeps size() - 4 from wrapping on short names.
bool EndsWithCom(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = DosUpperText(slash == std::string::npos ? path : path.substr(slash + 1));
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".COM") == 0;
}

// A leading '/' means a host path, used as it stands; anything else is resolved as a DOS name. Use
// host only when 0 comes back.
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

// Runs of blanks and tabs separate arguments and leave no empty ones. Quotes have no special
// meaning, so "a b" gives two arguments.
std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string cur;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) args.push_back(cur);
  return args;
}

}  // namespace

std::vector<std::string> DosChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    // Inherited values are dropped so the child finds one of each, the current one. The compared
    // length includes the '=', so longer names with the same start pass.
    if (std::strncmp(*e, "KXSETUP_DRIVES=", 15) == 0 || std::strncmp(*e, "KXSETUP_LASTDRIVE=", 18) == 0)
      continue;
    env.emplace_back(*e);
  }
  env.push_back("KXSETUP_DRIVES=" + DosDrivesSetting());
  env.push_back("KXSETUP_LASTDRIVE=" + std::string(1, static_cast<char>('A' + DosLastDrive() - 1)));
  return env;
}

namespace {

// The pointers reach into v's strings, so v must outlive them unchanged. The closing null ends the
// list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

int SpawnError(int err) {
  switch (err) {
    case ENOENT: return DosErrFileNotFound;
    case EACCES:
    case EPERM: return DosErrAccessDenied;
    case ENOMEM:
    case EAGAIN: return DosErrNoMemory;
    case E2BIG: return 10;            // bad environment
    default: return DosErrBadFormat;  // ENOEXEC and the like: not a program this host runs
  }
}

// Tries the host first, then the emulator. A host program gets the tail split into arguments, the
// emulator gets it whole.
int Run(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd, int& exitCode) {
  exitCode = 0;
  std::string host;
  if (int err = FindProgram(program, host)) return err;
  if (!DosIsHostExecutable(host)) {
    // A DOS program runs under the emulator the user named; without one it cannot start.
    if (!DosEmulatorConfigured() || !DosIsDosProgram(host)) return DosErrBadFormat;
    return DosRunEmulated(host, tail, stdinFd, stdoutFd, exitCode);
  }
  std::vector<std::string> args = SplitTail(tail);
  args.insert(args.begin(), host);
  // DosErrBadFormat comes only from a failed posix_spawn, before the program ran, so the second
  // try below cannot run it twice.
  int err = DosSpawnAndWait(host, args, DosChildEnvironment(), DosCurrentHostDir(), stdinFd, stdoutFd, -1,
                            exitCode);
  // A DOS memory image that merely has an execute bit (DOS names make programs) is refused by
  // the host, and is still one for the emulator.
  if (err == DosErrBadFormat && DosEmulatorConfigured() && DosIsDosProgram(host)) {
    return DosRunEmulated(host, tail, stdinFd, stdoutFd, exitCode);
  }
  return err;
}

}  // namespace

// A descriptor of -1 leaves that stream as the parent's. The return value tells whether the child
// was started and waited for, exitCode how it ended; on an error exitCode stays 0.
int DosSpawnAndWait(const std::string& host, std::vector<std::string> args, std::vector<std::string> env,
                    const std::string& cwd, int stdinFd, int stdoutFd, int stderrFd, int& exitCode) {
  exitCode = 0;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An exec resets caught signals but keeps ignored ones, and SIGINT and SIGQUIT are ignored below
  // before the spawn: without this set the child would be deaf to Ctrl-C.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Text still buffered here would otherwise appear after the child's output.
  std::fflush(stdout);
  std::fflush(stderr);
  // From here to PresentResume there is no early return: failures wait in rc and w until the
  // display and the signal handlers are back.
  PresentSuspend();
  // While the child runs, Ctrl-C is the child's: the terminal sends SIGINT to both of us.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, host.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  pid_t w = -1;
  if (rc == 0) {
    TerminalGuardSetChild(pid);
    // A signal handled here can interrupt waitpid; giving up then would leave the child unreaped.
    do {
      w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    TerminalGuardSetChild(0);
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  PresentResume();
  if (rc != 0) return SpawnError(rc);
  if (w < 0) return DosErrNoMemory;
  // A child killed by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives 137.
  if (WIFEXITED(status))
    exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exitCode = 128 + WTERMSIG(status);
  return 0;
}

// True means worth trying on the host, not sure to run: Run still handles a refusal by
// posix_spawn.
bool DosIsHostExecutable(const std::string& hostPath) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (access(hostPath.c_str(), X_OK) != 0) return false;
  if (EndsWithCom(hostPath)) return false;  // a DOS program, whatever its bits say
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // execute-only: the host decides
  char magic[2] = {0, 0};
  ssize_t n;
  do {
    n = read(fd, magic, 2);
  } while (n < 0 && errno == EINTR);
  close(fd);
  // Either order of the two DOS EXE letters counts. A file shorter than two bytes has no mark and
  // is left to the host.
  bool dosBinary = n == 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
  return !dosBinary;
}

int DosExec(std::string_view program, std::string_view tail, int& exitCode) {
  return Run(program, tail, -1, -1, exitCode);
}

int DosExecRedirected(std::string_view program, std::string_view tail, int stdinFd, int stdoutFd,
                      int& exitCode) {
  return Run(program, tail, stdinFd, stdoutFd, exitCode);
}
