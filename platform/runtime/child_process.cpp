// Starting a host process for a child program and waiting for it, with the terminal handed
// over while it runs.
#include "platform/runtime/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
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

// The child's side between fork and exec: async-signal-safe calls only. Its errno goes back
// through the report pipe when it cannot start.
[[noreturn]] void StartChild(const char* host, char** argv, char** envp, const char* cwd, int in, int out,
                             int err, pid_t parent, int report) {
  // It ends when we do, however we end (SIGKILL too): with SIGTERM, so that it can clean up
  // after itself. Had we ended already, it does not start at all.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  int fds[3] = {in, out, err};
  bool ok = true;
  for (int target = 0; target < 3 && ok; ++target) {
    if (fds[target] < 0) continue;
    ok = fds[target] == target ? fcntl(target, F_SETFD, 0) == 0 : dup2(fds[target], target) == target;
  }
  if (ok && cwd != nullptr) ok = chdir(cwd) == 0;
  if (ok) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig :
         {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD, SIGXFSZ}) {
      sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(host, argv, envp);
  }
  int e = errno;
  ssize_t w = write(report, &e, sizeof e);
  (void)w;
  _exit(127);
}

// Forks and execs the program; 0 with its pid, else the errno of what failed.
int Spawn(const char* host, char** argv, char** envp, const char* cwd, int in, int out, int err, pid_t& pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // No handler of ours may run in the child before it has its own program (one that removes
  // our temporaries, say): every signal waits until the child has set them to the default.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  pid_t parent = getpid();
  pid = fork();
  if (pid == 0) {
    close(report[0]);
    StartChild(host, argv, envp, cwd, in, out, err, parent, report[1]);
  }
  int forkErr = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return forkErr;
  }
  int childErr = 0;
  ssize_t n;
  do {
    n = read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n != static_cast<ssize_t>(sizeof childErr)) return 0;  // the pipe closed on exec: started
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return childErr;
}

}  // namespace

int SpawnAndWait(const std::string& host, std::vector<std::string> args, std::vector<std::string> env,
                 const std::string& cwd, int stdinFd, int stdoutFd, int stderrFd, int& exitCode) {
  exitCode = 0;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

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
  int rc = Spawn(host.c_str(), argv.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str(), stdinFd,
                 stdoutFd, stderrFd, pid);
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
