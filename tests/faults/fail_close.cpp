// kx_fail_close N ERRNO -- PROGRAM [ARG...]: runs the program, and every process it starts,
// under ptrace; the N-th close of each process (counted per thread, as strace's when= counts;
// with N+ every one from the N-th on) is made by the kernel and then returns -ERRNO. A close that fails on
// Linux has released its descriptor all the same; strace's injection skips the call instead and leaves it
// open, which no real failure does. Ends as the program ended (its exit code, or its signal).
#if defined(__x86_64__)

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

struct Tracee {
  bool inCall = false;  // between a syscall's entry stop and its exit stop
  long closes = 0;
  bool failThis = false;
};

[[noreturn]] void EndLike(int status) {
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    std::signal(sig, SIG_DFL);
    kill(getpid(), sig);
  }
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: kx_fail_close N[+] ERRNO -- PROGRAM [ARG...]\n");
    return 64;
  }
  long n = std::atol(argv[1]);
  bool onwards = argv[1][0] != 0 && argv[1][std::strlen(argv[1]) - 1] == '+';
  long err = std::atol(argv[2]);
  pid_t child = fork();
  if (child < 0) return 71;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(71);
    raise(SIGSTOP);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 71;
  long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                 PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0) return 71;
  std::map<pid_t, Tracee> tracees;
  std::set<pid_t> started = {child};  // their first stop (the attach's SIGSTOP) was taken
  tracees[child];
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  int childStatus = 0;
  for (;;) {
    pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no tracee left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (pid == child) childStatus = status;
      tracees.erase(pid);
      started.erase(pid);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    int deliver = 0;
    if (sig == (SIGTRAP | 0x80)) {
      Tracee& t = tracees[pid];
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      if (!t.inCall) {
        t.inCall = true;
        if (regs.orig_rax == SYS_close && (++t.closes == n || (onwards && t.closes > n))) t.failThis = true;
      } else {
        t.inCall = false;
        // The close was made; only what it returns is changed, and only when it went well
        // (a close that failed on its own keeps its own error).
        if (t.failThis && static_cast<long>(regs.rax) == 0) {
          regs.rax = static_cast<unsigned long long>(-err);
          ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        }
        t.failThis = false;
      }
    } else if (sig == SIGTRAP && (status >> 16) != 0) {
      // fork, vfork, clone or exec: the new tracee starts outside any syscall.
      if ((status >> 16) != PTRACE_EVENT_EXEC) {
        unsigned long born = 0;
        ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &born);
        tracees[static_cast<pid_t>(born)];
      }
    } else if (sig == SIGSTOP && !started.count(pid)) {
      started.insert(pid);  // a new tracee's first stop
      tracees[pid];
    } else {
      deliver = sig;
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  EndLike(childStatus);
}

#else

#include <cstdio>

int main() {
  std::fprintf(stderr, "kx_fail_close: only built for x86-64 hosts\n");
  return 77;
}

#endif
