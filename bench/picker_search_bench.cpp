// The picker's search over a big work file: a text that no entry holds makes the search go
// through every record once (from the cursor to the end and round to it), which is the most
// a search can take. Its peer is the floor of that work: reading the same work file once end
// to end with read(2) in 64 KiB blocks. Alternated run by run, medians reported.
//
//   bench_picker_search [--entries N] [RUNS]      (default 200000 entries, 21 runs)
#include <fcntl.h>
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

#include "drivetable/build_state.h"
#include "drivetable/path_search.h"
#include "drivetable/scan_list.h"
#include "platform/runtime/platform_start.h"

namespace {

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long ResidentKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Reads the file once end to end; returns the bytes read.
std::size_t ReadWhole(const std::string& path) {
  static char buf[65536];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  close(fd);
  return total;
}

int Usage() {
  std::fprintf(stderr, "usage: bench_picker_search [--entries N] [RUNS]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 200000, runs = 21;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) {
      entries = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && std::atoi(a.c_str()) > 0) {
      runs = std::atoi(a.c_str());
    } else {
      return Usage();
    }
  }
  if (entries < 2) return Usage();
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxsearchbench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back(0);
  if (!mkdtemp(dir.data())) return 1;
  std::string work = dir.data();
  if (chdir(work.c_str()) != 0) return 1;

  PlatformStartUnattended("", "C=" + work);
  ScanListCreate();
  char path[40];
  for (int i = 1; i <= entries; ++i) {
    std::snprintf(path, sizeof path, "C:\\FILES\\AREA%04d\\DIR%05d", i / 100, i);
    ScanListAppend(path);
  }
  FoundCount = entries;
  ScanListReopen();
  std::string file = work + "/KXDRIVE.TBL";

  long before = ResidentKb("VmRSS:");
  std::vector<double> search, peer;
  std::int32_t found = -1;
  std::size_t bytes = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    found = FindEntryAfter(1, entries, "nosuchdir");
    auto t1 = std::chrono::steady_clock::now();
    bytes = ReadWhole(file);
    auto t2 = std::chrono::steady_clock::now();
    search.push_back(Ms(t1 - t0));
    peer.push_back(Ms(t2 - t1));
  }
  // A match just before the cursor: the search goes round the end to find it.
  auto w0 = std::chrono::steady_clock::now();
  std::int32_t wrapped = FindEntryAfter(entries / 2 + 1, entries, "DIR" + std::to_string(entries / 2));
  double wrapMs = Ms(std::chrono::steady_clock::now() - w0);
  long after = ResidentKb("VmRSS:");

  double s = Median(search), p = Median(peer);
  bool ok =
      found == 0 && wrapped == entries / 2 && bytes == static_cast<std::size_t>(entries) * ScanEntryBytes;
  std::printf("picker search over %d entries (%zu bytes of work file), %d runs alternated with the peer\n",
              entries, bytes, runs);
  std::printf("  search with no match (every record once): median %.2f ms (target: under 50 ms) %s\n", s,
              s < 50 && ok ? "PASS" : "FAIL");
  std::printf("  reading the work file once end to end:   median %.2f ms\n", p);
  std::printf("  ratio %.2f; a match just before the cursor, found round the end: %.2f ms (entry %d)\n",
              s / p, wrapMs, static_cast<int>(wrapped));
  std::printf("  resident memory before the searches %ld kB, after %ld kB\n", before, after);
  ScanListDiscard();
  std::filesystem::remove_all(work);
  return s < 50 && ok ? 0 : 1;
}
