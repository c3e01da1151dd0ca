// The drive table's scan and picker, measured.
//
// Scan: a generated tree of 20,000 directories (8.3 names, all within the path limit) scanned
// in-process with the real scanner (work file records and the on-screen log included), against
// `find DIR -type d | wc -l` on the same tree in the same run, alternating. Targets: the scan
// within 3 times find's median; the peak memory added per directory found under 128 bytes.
//
// Picker: the records read for one cursor move (within a page, and one that scrolls), and the
// bytes the real kxsetup sends to a terminal (a pty of 80 x 50) for such a move. Targets: two
// reads within a page, three when it scrolls; under 300 bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/dir_node.h"
#include "drivetable/path_picker.h"
#include "drivetable/scan_list.h"
#include "drivetable/tree_scanner.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// 100 directories on the root, each with 199 below it: 20,000 in all.
int MakeTree(const std::string& root) {
  int made = 0;
  for (int top = 0; top < 100; ++top) {
    char a[16];
    std::snprintf(a, sizeof a, "/T%03d", top);
    std::filesystem::create_directory(root + a);
    ++made;
    for (int sub = 0; sub < 199; ++sub) {
      char b[24];
      std::snprintf(b, sizeof b, "%s/S%03d.DIR", a, sub);
      std::filesystem::create_directory(root + b);
      ++made;
    }
  }
  return made;
}

double TimeFind(const std::string& root, long& count) {
  std::string cmd = "find '" + root + "' -type d | wc -l";
  auto start = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  count = -1;
  if (p) {
    if (std::fscanf(p, "%ld", &count) != 1) count = -1;
    pclose(p);
  }
  return Ms(start);
}

double TimeScan() {
  ConsoleWindow(2, 2, 79, 24);
  ConsoleClearWindow();
  auto start = Clock::now();
  StartScan();
  ScanDrive("C:");
  FinishScan();
  double ms = Ms(start);
  ScanListDiscard();
  return ms;
}

bool ScanBench(const std::string& work, int runs) {
  std::string root = work + "/scan";
  std::filesystem::create_directories(root);
  int dirs = MakeTree(root);
  PlatformStartUnattended("", "C=" + root);
  HomeDir = "C:\\BBS\\";

  long found = 0;
  TimeFind(root, found);  // warm the caches for both
  // The first scan alone measures memory: its nodes are the tree, never given back.
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
  long rssBefore = StatusKb("VmRSS:");
  std::size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
  std::size_t nodesBefore = DirNodeCount(), nodeBytesBefore = DirNodeHeapBytes();
  double first = TimeScan();
  long peak = StatusKb("VmHWM:");
  std::size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
  std::int32_t recorded = FoundCount;
  std::size_t nodes = DirNodeCount() - nodesBefore, nodeBytes = DirNodeHeapBytes() - nodeBytesBefore;

  std::vector<double> scan{first}, find;
  for (int i = 0; i < runs; ++i) {
    find.push_back(TimeFind(root, found));
    if (i > 0) scan.push_back(TimeScan());
  }
  double s = Median(scan), f = Median(find);
  double perDirPeak = rssBefore >= 0 && peak >= 0 ? (peak - rssBefore) * 1024.0 / recorded : -1;
  double perDirHeap = static_cast<double>(heapAfter - heapBefore) / recorded;
  std::printf("scan of %d directories (%d recorded, %ld found by find), %d runs:\n", dirs, recorded, found, runs);
  std::printf("  kxsetup scan, records and log: median %.1f ms\n", s);
  std::printf("  find DIR -type d | wc -l:      median %.1f ms\n", f);
  std::printf("  ratio %.2f (target: at most 3.0) %s\n", s / f, s <= 3 * f ? "PASS" : "FAIL");
  std::printf("  memory added per directory: peak resident %.1f bytes, heap %.1f bytes, nodes %zu x %zu bytes in "
              "%zu heap bytes (target: under 128) %s\n",
              perDirPeak, perDirHeap, nodes, sizeof(DirNode), nodeBytes,
              perDirPeak < 128 && perDirHeap < 128 ? "PASS" : "FAIL");
  return s <= 3 * f && perDirPeak < 128 && perDirHeap < 128;
}

// Records the picker reads for a key script (the picker of `count` entries ends with q).
std::uint64_t PickerReads(int count, const std::string& keys) {
  PlatformStartUnattended(keys + " q", "C=" + std::filesystem::current_path().string());
  ConsoleWindow(2, 2, 79, 24);
  ScanListCreate();
  for (int i = 1; i <= count; ++i) ScanListAppend("C:\\D" + std::to_string(i));
  FoundCount = count;
  MarkedCount = 0;
  ScanListReopen();
  std::uint64_t before = ScanListReads();
  PickPaths();
  std::uint64_t reads = ScanListReads() - before;
  ScanListDiscard();
  return reads;
}

std::string Repeat(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key + " ";
  return s;
}

// Reads what the terminal gets until it has been quiet for a while.
std::size_t Drain(int fd, int quietMs) {
  std::size_t total = 0;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return total;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

bool TerminalBench(const std::string& work, std::size_t& inPage, std::size_t& scrolling) {
  std::string root = work + "/picker";
  std::filesystem::create_directories(root + "/BBS/SUPP");
  for (int i = 1; i <= 60; ++i) std::filesystem::create_directory(root + "/D" + std::to_string(i));
  std::string bin = std::string(KX_BUILD_DIR) + "/bin/kxsetup";
  winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("KXSETUP_DRIVES", ("C=" + root).c_str(), 1);
    setenv("KX!", "C:\\BBS", 1);
    unsetenv("KXSETUP_KEYS");
    unsetenv("KXSETUP_KEYFILE");
    if (chdir(root.c_str()) != 0) _exit(126);
    execl(bin.c_str(), bin.c_str(), "BX", static_cast<char*>(nullptr));
    _exit(127);
  }
  const int quiet = 300;
  Drain(master, 1000);  // the help panel
  auto send = [&](const char* keys) {
    if (write(master, keys, std::strlen(keys)) < 0) return std::size_t{0};
    return Drain(master, quiet);
  };
  send("x");  // into the picker
  inPage = 0;
  for (int i = 0; i < 20; ++i) inPage = std::max(inPage, send("\x1bOB"));
  scrolling = send("\x1bOB");
  send("q");
  Drain(master, 1500);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  char dir[] = "/tmp/kxdrivebench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string work = dir;
  if (chdir(work.c_str()) != 0) return 1;
  bool ok = ScanBench(work, runs);

  std::uint64_t none = PickerReads(300, "");
  std::uint64_t move = PickerReads(300, "Down") - none;
  std::uint64_t scroll = PickerReads(300, Repeat("Down", 21)) - PickerReads(300, Repeat("Down", 20));
  std::uint64_t scrollUp = PickerReads(300, Repeat("Down", 21) + Repeat("Up", 21)) -
                           PickerReads(300, Repeat("Down", 21) + Repeat("Up", 20));
  bool readsOk = move == 2 && scroll == 3 && scrollUp == 3;
  std::printf("picker records read per cursor move: %llu within a page, %llu scrolling down, %llu scrolling up "
              "(target: 2 and 3) %s\n",
              static_cast<unsigned long long>(move), static_cast<unsigned long long>(scroll),
              static_cast<unsigned long long>(scrollUp), readsOk ? "PASS" : "FAIL");
  ok = ok && readsOk;

  std::size_t inPage = 0, scrolling = 0;
  if (TerminalBench(work, inPage, scrolling)) {
    bool bytesOk = inPage > 0 && inPage < 300 && scrolling > 0 && scrolling < 300;
    std::printf("bytes to the terminal per cursor move: at most %zu within a page, %zu scrolling "
                "(target: under 300) %s\n",
                inPage, scrolling, bytesOk ? "PASS" : "FAIL");
    ok = ok && bytesOk;
  } else {
    std::printf("bytes to the terminal: no pty could be opened\n");
  }
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}
