// Starting a host process for a child program and waiting for it, with the terminal handed
// over while it runs.
#include "platform/runtime/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_drives.h"
#include "platform/runtime/display_updates.h"
#include "platform/terminal/terminal_guard.h"

extern char** environ;

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "KXSETUP_DRIVES=", 15) == 0 || std::strncmp(*e, "KXSETUP_LASTDRIVE=", 18) == 0)
      continue;
    env.emplace_back(*e);
  }
  env.push_back("KXSETUP_DRIVES=" + DosDrivesSetting());
  env.push_back("KXSETUP_LASTDRIVE=" + std::string(1, static_cast<char>('A' + DosLastDrive() - 1)));
  return env;
}

namespace {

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

}  // namespace

int SpawnAndWait(const std::string& host, std::vector<std::string> args, std::vector<std::string> env,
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
  for (int sig :
       {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD, SIGXFSZ}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::fflush(stdout);
  std::fflush(stderr);
  DisplayHandOver();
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
    do {
      w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    TerminalGuardSetChild(0);
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  DisplayTakeBack();
  if (rc != 0) return SpawnError(rc);
  if (w < 0) return DosErrNoMemory;
  if (WIFEXITED(status))
    exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exitCode = 128 + WTERMSIG(status);
  return 0;
}
