// The drive table's scan and picker, measured.
//
// Scan: a generated tree of 20,000 directories (or --dirs N; 8.3 names, all within the path
// limit; --files N empty files in each) scanned in-process with the real scanner (work file records and the
// on-screen log included), against `find DIR -type d | wc -l` on the same tree in the same run, alternating.
// Targets: the scan within find's median; the peak memory added per directory found
// under 128 bytes.
//
// Picker: the records read for one cursor move (within a page, and one that scrolls), and the
// bytes the real kxsetup sends to a terminal (a pty of 80 x 50) for such a move. Targets: two
// reads within a page, three when it scrolls; under 300 bytes, at most 130 for a move that scrolls. Then the
// time per key over 100,000 entries (picker_time.cpp). Target: a mean well under 1 ms.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder_pty.h"
#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/dir_node.h"
#include "drivetable/path_picker.h"
#include "drivetable/scan_list.h"
#include "drivetable/tree_scanner.h"
#include "drivetable_tree.h"
#include "picker_time.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_start.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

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

// Cold runs: the page cache, dentries and inodes dropped before each timed run, where the
// host allows it (root, a writable /proc/sys); Cold stays false where it does not.
bool ColdWanted = false, Cold = false;

void DropCaches() {
  if (!Cold) return;
  sync();
  std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (!f || std::fputs("3", f) < 0 || std::fclose(f) != 0) Cold = false;
}

// The same tree counted by a peer's command line (its directories on standard output).
double TimeCommand(const std::string& cmd, long& count) {
  DropCaches();
  auto start = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  count = -1;
  if (p) {
    if (std::fscanf(p, "%ld", &count) != 1) count = -1;
    pclose(p);
  }
  return Ms(start);
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

double TimeFind(const std::string& root, long& count) {
  return TimeCommand("find '" + root + "' -type d | wc -l", count);
}

// The floor of the host calls the scan's listings cannot do without, in a plain loop: per
// directory an open, its entries and a close; per subdirectory a write-access test relative to
// the open directory (its read-only bit, which decides whether the scan takes it); nothing per
// file, whose kind comes with the listing. Returns the directories.
long BareWalk(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return 0;
  }
  long dirs = 1;
  while (dirent* e = readdir(d)) {
    if (e->d_type != DT_DIR || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    [[maybe_unused]] int writable = faccessat(fd, e->d_name, W_OK, 0);
    dirs += BareWalk(path + "/" + e->d_name);
  }
  closedir(d);
  return dirs;
}

double TimeBareWalk(const std::string& root, long& dirs) {
  auto start = Clock::now();
  dirs = BareWalk(root);
  return Ms(start);
}

double ScanUserMs = 0, ScanSystemMs = 0;  // processor time of the last scan

double CpuMs(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

double TimeScan() {
  ConsoleWindow(2, 2, 79, 24);
  ConsoleClearWindow();
  rusage before{}, after{};
  DropCaches();
  getrusage(RUSAGE_SELF, &before);
  auto start = Clock::now();
  StartScan();
  ScanDrive("C:");
  FinishScan();
  double ms = Ms(start);
  getrusage(RUSAGE_SELF, &after);
  ScanUserMs = CpuMs(after.ru_utime) - CpuMs(before.ru_utime);
  ScanSystemMs = CpuMs(after.ru_stime) - CpuMs(before.ru_stime);
  ScanListDiscard();
  return ms;
}

bool ScanBench(const std::string& work, int count, int files, int runs) {
  std::string root = work + "/scan";
  std::filesystem::create_directories(root);
  auto made = Clock::now();
  int dirs = MakeTree(root, count, files);
  if (dirs < 0) {
    std::printf("the tree of %d directories could not be made in %s\n", count, root.c_str());
    return false;
  }
  std::printf("tree of %d directories with %d files each made in %.1f s\n", dirs, files, Ms(made) / 1000);
  PlatformStartUnattended("", "C=" + root);
  HomeDir = "C:\\BBS\\";

  long found = 0;
  TimeFind(root, found);  // warm the caches for both
  if (ColdWanted) {
    Cold = true;
    DropCaches();
    std::printf(Cold ? "cold runs: the caches dropped (sync, drop_caches 3) before every timed run\n"
                     : "cold runs asked for, but this host does not let drop_caches be written: warm runs\n");
  }
  // The parallel finders, where installed, on the same tree in the same rounds.
  std::string bfsCmd = "bfs '" + root + "' -type d | wc -l";
  std::string fdCmd = "fdfind -u -t d . '" + root + "' | wc -l";  // fd leaves out the root itself
  bool haveBfs = Installed("bfs"), haveFd = Installed("fdfind");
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

  std::vector<double> scan, find, bare, bfs, fd;
  if (!Cold) scan.push_back(first);  // cold runs: the first scan, after the warming, is left out
  long bareDirs = 0, bfsDirs = 0, fdDirs = 0;
  for (int i = 0; i < runs; ++i) {
    find.push_back(TimeFind(root, found));
    if (i > 0 || Cold) scan.push_back(TimeScan());
    if (haveBfs) bfs.push_back(TimeCommand(bfsCmd, bfsDirs));
    if (haveFd) fd.push_back(TimeCommand(fdCmd, fdDirs));
    DropCaches();
    bare.push_back(TimeBareWalk(root, bareDirs));
  }
  double s = Median(scan), f = Median(find), b = Median(bare);
  double perDirPeak = rssBefore >= 0 && peak >= 0 ? (peak - rssBefore) * 1024.0 / recorded : -1;
  double perDirHeap = static_cast<double>(heapAfter - heapBefore) / recorded;
  std::printf("scan of %d directories with %d files each (%d recorded, %ld found by find), %d runs:\n", dirs,
              files, recorded, found, runs);
  std::printf("  kxsetup scan, records and log: median %.1f ms (the last: user %.1f ms, system %.1f ms)\n", s,
              ScanUserMs, ScanSystemMs);
  std::printf("  find DIR -type d | wc -l:      median %.1f ms\n", f);
  std::printf("  ratio %.2f (target: at most 1.0) %s\n", s / f, s <= f ? "PASS" : "FAIL");
  std::printf(
      "  caches: %s\n",
      Cold ? "cold (dropped before every timed run; the first scan, which measures memory, warm)" : "warm");
  if (haveBfs)
    std::printf("  bfs DIR -type d | wc -l:       median %.1f ms (%ld found), scan against it %.2f\n",
                Median(bfs), bfsDirs, s / Median(bfs));
  if (haveFd)
    std::printf("  fdfind -u -t d . DIR | wc -l:  median %.1f ms (%ld found), scan against it %.2f\n",
                Median(fd), fdDirs, s / Median(fd));
  std::printf(
      "  floor of the listings' host calls (open, entries, close, an access test per subdirectory): median "
      "%.1f ms "
      "(%ld directories), against find %.2f; the scan against it %.2f\n",
      b, bareDirs, b / f, s / b);
  std::printf(
      "  memory added per directory: peak resident %.1f bytes, heap %.1f bytes, nodes %zu x %zu bytes in "
      "%zu heap bytes (target: under 128) %s\n",
      perDirPeak, perDirHeap, nodes, sizeof(DirNode), nodeBytes,
      perDirPeak < 128 && perDirHeap < 128 ? "PASS" : "FAIL");
  return s <= f && perDirPeak < 128 && perDirHeap < 128;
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

bool TerminalBench(const std::string& work, std::size_t& inPage, std::size_t& scrolling,
                   std::size_t& fullRepaint) {
  std::string root = work + "/picker";
  std::filesystem::create_directories(root + "/BBS/SUPP");
  for (int i = 1; i <= 60; ++i) std::filesystem::create_directory(root + "/D" + std::to_string(i));
  int master = -1;
  pid_t pid = StartBuilderOnPty(root, master);
  if (pid < 0) return false;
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
  // A terminal of another size is sent the whole screen again: the full repaint of the
  // picker screen that the moves are measured against.
  winsize ws{};
  ws.ws_row = 51;
  ws.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &ws);
  fullRepaint = Drain(master, quiet);
  send("q");
  Drain(master, 1500);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_drivetable [--dirs N] [--files N] [--entries N] [--moves N] [--scan-only] "
               "[--cold] [--keys-free] [--kxsetup PROGRAM] [RUNS]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, dirs = 20000, files = 0, entries = 100000, moves = 2000;
  bool scanOnly = false, keysFree = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto number = [&](int& into) {
      if (i + 1 >= argc) return false;
      into = std::atoi(argv[++i]);
      return into > 0;
    };
    if (a == "--dirs") {
      if (!number(dirs)) return Usage();
    } else if (a == "--files") {
      if (i + 1 >= argc) return Usage();
      files = std::atoi(argv[++i]);
      if (files < 0 || files > 999) return Usage();
    } else if (a == "--entries") {
      if (!number(entries) || entries < 4) return Usage();
    } else if (a == "--moves") {
      if (!number(moves)) return Usage();
    } else if (a == "--scan-only") {
      scanOnly = true;
    } else if (a == "--cold") {
      ColdWanted = true;
    } else if (a == "--keys-free") {
      keysFree = true;
    } else if (a == "--kxsetup") {
      if (i + 1 >= argc) return Usage();
      SetBuilderProgram(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && std::atoi(a.c_str()) > 0) {
      runs = std::atoi(a.c_str());
    } else {
      return Usage();
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxdrivebench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back(0);
  if (!mkdtemp(dir.data())) return 1;
  std::string work = dir.data();
  if (chdir(work.c_str()) != 0) return 1;
  bool ok = ScanBench(work, dirs, files, runs);
  if (scanOnly) {
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
  }

  std::uint64_t none = PickerReads(300, "");
  std::uint64_t move = PickerReads(300, "Down") - none;
  std::uint64_t scroll = PickerReads(300, Repeat("Down", 21)) - PickerReads(300, Repeat("Down", 20));
  std::uint64_t scrollUp = PickerReads(300, Repeat("Down", 21) + Repeat("Up", 21)) -
                           PickerReads(300, Repeat("Down", 21) + Repeat("Up", 20));
  std::uint64_t page = PickerReads(300, "PgDn") - none;
  bool readsOk = move == 2 && scroll == 3 && scrollUp == 3;
  std::printf(
      "picker records read per cursor move: %llu within a page, %llu scrolling down, %llu scrolling up "
      "(target: 2 and 3) %s; %llu for a page key (the whole list redrawn)\n",
      static_cast<unsigned long long>(move), static_cast<unsigned long long>(scroll),
      static_cast<unsigned long long>(scrollUp), readsOk ? "PASS" : "FAIL",
      static_cast<unsigned long long>(page));
  ok = ok && readsOk;

  std::size_t inPage = 0, scrolling = 0, full = 0;
  if (TerminalBench(work, inPage, scrolling, full)) {
    bool bytesOk = inPage > 0 && inPage < 300 && scrolling > 0 && scrolling <= 130;
    std::printf(
        "bytes to the terminal per cursor move: at most %zu within a page, %zu scrolling "
        "(target: under 300, at most 130 scrolling) %s; a full repaint of the picker screen %zu\n",
        inPage, scrolling, bytesOk ? "PASS" : "FAIL", full);
    ok = ok && bytesOk;
  } else {
    std::printf("bytes to the terminal: no pty could be opened\n");
  }
  ok = PickerTimeBench(work, entries, moves, keysFree) && ok;
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}
