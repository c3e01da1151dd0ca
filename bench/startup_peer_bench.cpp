// The peer of the start-up figure: the floor of starting any program. Alternates kxsetup's
// unattended start-up to the first key wait (as bench_startup runs it) with fork, exec and
// wait of /bin/true, RUNS times each, and prints both medians and their ratio.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the program with stdout and stderr on /dev/null; the time in ms, or -1 when it ends
// with another exit code than `expected`.
double TimeRun(const char* path, const std::string& drives, int expected) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("KXSETUP_KEYS", "", 1);
    setenv("KXSETUP_DRIVES", drives.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(1);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == expected ? ms : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::string bin = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
  char dir[] = "/tmp/kxbench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string drives = std::string("C=") + dir;
  std::vector<double> ours, floor;
  for (int i = 0; i < runs; ++i) {
    double a = TimeRun(bin.c_str(), drives, 124), b = TimeRun("/bin/true", drives, 0);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "unexpected end of %s\n", a < 0 ? "kxsetup" : "/bin/true");
      return 1;
    }
    ours.push_back(a);
    floor.push_back(b);
  }
  rmdir(dir);
  double a = Median(ours), b = Median(floor);
  std::printf(
      "start-up alternated with /bin/true (%d runs each): kxsetup median %.2f ms, /bin/true median %.2f ms, "
      "ratio %.1f\n",
      runs, a, b, a / b);
  return 0;
}
