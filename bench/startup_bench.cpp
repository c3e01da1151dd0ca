// Start-up to the first key wait, unattended: kxsetup runs until the menu waits for a key,
// finds the empty script and ends (exit 124). Prints the median and spread of many runs.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  std::string bin = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
  char dir[] = "/tmp/kxbench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string drives = std::string("C=") + dir;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("KXSETUP_KEYS", "", 1);
      setenv("KXSETUP_DRIVES", drives.c_str(), 1);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(1);
      execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 124) {
      std::fprintf(stderr, "unexpected end of kxsetup (status %d)\n", status);
      return 1;
    }
  }
  rmdir(dir);
  std::sort(ms.begin(), ms.end());
  std::printf(
      "start-up to the first key wait (%d runs): median %.2f ms, min %.2f ms, max %.2f ms (target: median "
      "under 20 ms)\n",
      runs, ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
