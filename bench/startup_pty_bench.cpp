// Start-up on a pty, to the first key wait:
//   bench_startup_pty [RUNS] [PROGRAM...]   (default: 50 rounds of build/bin/kxsetup and /bin/true)
// forkpty, exec, then block in poll reading the terminal (no spinning) until the first screen's
// bytes are all out (counted once beforehand: what arrives before 300 ms of quiet) or the
// program ends; the programs alternate round by round. Prints the medians of the wall time, the
// child's processor time and its page faults, and the load average.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
struct R {
  double wall, cpu;
  long faults;
};
static R Run(const char* prog, long want, long* seen, int quietMs) {
  winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 80;
  int master = -1;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl(prog, prog, (char*)nullptr);
    _exit(127);
  }
  long got = 0;
  char buf[65536];
  for (;;) {
    if (want > 0 && got >= want) break;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, want > 0 ? -1 : quietMs) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got += n;
  }
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  kill(pid, SIGKILL);
  int st;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  close(master);
  if (seen) *seen = got;
  return {wall,
          (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3,
          ru.ru_minflt};
}
int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::vector<const char*> progs(argv + std::min(argc, 2), argv + argc);
  static const std::string bin = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
  if (progs.empty()) progs = {bin.c_str(), "/bin/true"};
  char dir[] = "/tmp/kxbench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("KXSETUP_DRIVES", (std::string("C=") + dir).c_str(), 1);
  unsetenv("KXSETUP_KEYS");
  std::vector<long> want;
  for (auto p : progs) {
    long n = 0;
    if (std::string(p) == "/bin/true")
      n = -1;
    else
      Run(p, 0, &n, 300);
    want.push_back(n);
  }
  std::vector<std::vector<R>> res(progs.size());
  for (int i = 0; i < runs; ++i)
    for (size_t j = 0; j < progs.size(); ++j) res[j].push_back(Run(progs[j], want[j], nullptr, 300));
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (size_t j = 0; j < progs.size(); ++j) {
    std::vector<double> w, c, f;
    for (auto& r : res[j]) {
      w.push_back(r.wall);
      c.push_back(r.cpu);
      f.push_back(r.faults);
    }
    std::printf("%-45s wall median %.2f ms, cpu median %.2f ms, page faults %.0f (first screen %ld bytes)\n",
                progs[j], med(w), med(c), med(f), want[j]);
  }
  rmdir(dir);
  FILE* l = std::fopen("/proc/loadavg", "r");
  char la[64] = {};
  if (l && std::fgets(la, sizeof la, l)) std::printf("load %s", la);
}
