// The installer's archive step against Info-ZIP's zip: the three PKZIP command lines, run
// through the bundled command interpreter as the installer runs them, on a large library and
// the small files, and `zip -6` of the same files with the same comment, in the same run: on
// all the machine's cores, then both held to one core. Prints the times, their ratios, the
// sizes and the archiver's peak memory; exits 1 when a target is missed: at most 0.25 of
// zip's time on all cores, at most 1.01 of its size, at most 64 MiB resident.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double TimeLimit = 0.25;
constexpr double SizeLimit = 1.01;
constexpr long MemoryLimitKb = 64 * 1024;

// Deterministic bytes of a mixed package: program text and tables, documentation, and some
// already packed data that hardly deflates.
void WriteMixed(const std::string& path, std::size_t size, unsigned seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
  std::vector<unsigned char> block(1 << 16);
  unsigned x = seed;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  static const char* words[] = {"caller ", "upload ", "download ", "protocol ", "Zmodem ", "buffer ",
                                "the ",    "of ",     "file ",     "board ",    "menu ",   "\r\n"};
  for (std::size_t done = 0, n = 0; done < size; done += block.size(), ++n) {
    std::size_t kind = n % 10;
    for (std::size_t i = 0; i < block.size();) {
      if (kind < 5) {  // documentation-like text
        const char* w = words[(next() >> 16) % 12];
        while (*w && i < block.size()) block[i++] = static_cast<unsigned char>(*w++);
      } else if (kind < 8) {  // code-like: small values, repeats
        unsigned v = next() >> 24;
        block[i++] = static_cast<unsigned char>(v < 96 ? 0 : v & 0x3F);
      } else {  // packed data
        block[i++] = static_cast<unsigned char>(next() >> 24);
      }
    }
    std::size_t n_out = std::min(block.size(), size - done);
    if (std::fwrite(block.data(), 1, n_out, f) != n_out) std::exit(2);
  }
  std::fclose(f);
}

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::exit(2);
  std::fclose(f);
}

// The peak resident size of the programs run so far and the programs they ran, in KiB, and
// the processor time they took.
long peakKb = 0;
double cpuSeconds = 0;

// Runs a program and waits; stdin from a file when given, stdout and stderr to /dev/null;
// held to one processor when cpu is not negative.
int Run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& input = {},
        int cpu = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
    }
    int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);  // the child's figures include those of what it waited for
  peakKb = std::max(peakKb, ru.ru_maxrss);
  cpuSeconds += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 200;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string command = std::string(KX_BUILD_DIR) + "/libexec/kxsetup/command";

  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxpkzip.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return 2;
  std::string root = buf.data();
  std::string work = root + "/c/WORK", uls = root + "/d/ZUMK/ULS", other = root + "/zip";
  for (const std::string& d : {work, uls, other}) std::filesystem::create_directories(d);
  setenv("KXSETUP_DRIVES", ("C=" + root + "/c;D=" + root + "/d").c_str(), 1);

  std::string master = root + "/library.master";
  WriteMixed(master, megabytes << 20, 1);
  WriteMixed(work + "/KXSETUP.EXE", 180000, 2);
  WriteMixed(work + "/KXSETUP.DOC", 60000, 3);
  WriteText(work + "/FILE_ID.DIZ", "Kravix! Zumek v1.5 - the comm package\r\n");
  WriteText(work + "/CMT.@@@",
            "\r\n\r\n \x1b[1;33m\xdb\xdb Pass this package along! \xdb\xdb\x1b[0m\r\n"
            " Free comm package\r\n File finder\r\n 50 line colour VGA.\r\n\r\n");

  const std::string library = uls + "/ZUMEK.LBR", archive = uls + "/ZUMK15.ZIP",
                    zipped = other + "/ZUMK15.ZIP";
  // The archive step, then zip, alternately; on one processor when cpu is not negative.
  auto measure = [&](int cpu, std::vector<double>& ours, std::vector<double>& theirs, long& ourPeakKb,
                     std::vector<double>& ourCpu, std::vector<double>& theirCpu) {
    for (int i = 0; i < runs; ++i) {
      // The library is a fresh link to the same bytes each time: /m deletes it.
      std::filesystem::remove(archive);
      std::filesystem::remove(library);
      std::filesystem::create_hard_link(master, library);
      peakKb = 0;
      cpuSeconds = 0;
      auto start = std::chrono::steady_clock::now();
      int rc =
          Run({command, "/C", "PKZIP /m D:\\ZUMK\\ULS\\ZUMK15.ZIP D:\\ZUMK\\ULS\\ZUMEK.LBR > nul"}, work, {},
              cpu) |
          Run({command, "/C", "PKZIP D:\\ZUMK\\ULS\\ZUMK15.ZIP KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ > nul"},
              work, {}, cpu) |
          Run({command, "/C", "PKZIP /z D:\\ZUMK\\ULS\\ZUMK15.ZIP < CMT.@@@ > nul"}, work, {}, cpu);
      ours.push_back(Seconds(start));
      ourPeakKb = std::max(ourPeakKb, peakKb);
      ourCpu.push_back(cpuSeconds);
      if (rc != 0 || std::filesystem::exists(library)) {
        std::fprintf(stderr, "the archive step failed\n");
        std::exit(2);
      }

      std::filesystem::remove(zipped);
      cpuSeconds = 0;
      start = std::chrono::steady_clock::now();
      rc = Run({"zip", "-6", "-q", "-j", "-z", zipped, master, work + "/KXSETUP.EXE", work + "/KXSETUP.DOC",
                work + "/FILE_ID.DIZ"},
               work, work + "/CMT.@@@", cpu);
      theirs.push_back(Seconds(start));
      theirCpu.push_back(cpuSeconds);
      if (rc != 0) {
        std::fprintf(stderr, "zip failed (exit %d); is Info-ZIP zip installed?\n", rc);
        std::exit(2);
      }
    }
  };
  std::vector<double> ours, theirs, oursOne, theirsOne, ourCpu, theirCpu, oneCpu, theirOneCpu;
  long ourPeakKb = 0, onePeakKb = 0;
  measure(-1, ours, theirs, ourPeakKb, ourCpu, theirCpu);
  std::uintmax_t ourSize = std::filesystem::file_size(archive),
                 theirSize = std::filesystem::file_size(zipped);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  int cpu = 0;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  }
  measure(cpu, oursOne, theirsOne, onePeakKb, oneCpu, theirOneCpu);
  std::uintmax_t oneSize = std::filesystem::file_size(archive);
  std::filesystem::remove_all(root);

  double a = Median(ours), b = Median(theirs), ratio = a / b;
  double a1 = Median(oursOne), b1 = Median(theirsOne);
  double sizeRatio = static_cast<double>(ourSize) / static_cast<double>(theirSize);
  bool timeOk = ratio <= TimeLimit, sizeOk = sizeRatio <= SizeLimit, memoryOk = ourPeakKb <= MemoryLimitKb;
  std::printf("archive step, %zu MB library + 3 small files, median of %d runs, %u processors:\n", megabytes,
              runs, static_cast<unsigned>(CPU_COUNT(&allowed)));
  std::printf("  pkzip (3 command lines): %.3f s, archive %ju bytes, peak resident %ld KiB\n", a, ourSize,
              ourPeakKb);
  std::printf("  zip -6:                  %.3f s, archive %ju bytes\n", b, theirSize);
  std::printf("  pkzip's processor time %.3f s: %.1f processors busy on average\n", Median(ourCpu),
              Median(ourCpu) / a);
  std::printf("  time ratio %.3f (target: at most %.2f) %s\n", ratio, TimeLimit, timeOk ? "PASS" : "FAIL");
  std::printf("  size ratio %.4f (target: at most %.2f) %s\n", sizeRatio, SizeLimit,
              sizeOk ? "PASS" : "FAIL");
  std::printf("  peak resident %ld KiB (target: at most %ld) %s\n", ourPeakKb, MemoryLimitKb,
              memoryOk ? "PASS" : "FAIL");
  std::printf("held to processor %d:\n", cpu);
  std::printf(
      "  pkzip (3 command lines): %.3f s, archive %ju bytes (size ratio %.4f), peak resident %ld KiB\n", a1,
      oneSize, static_cast<double>(oneSize) / static_cast<double>(theirSize), onePeakKb);
  std::printf("  zip -6:                  %.3f s\n", b1);
  std::printf("  time ratio %.3f\n", a1 / b1);
  // On a shared machine the one processor also runs others' work, and more in one run than in
  // the next: the processor time each took is the steadier figure.
  std::printf("  processor time: pkzip %.3f s, zip -6 %.3f s, ratio %.3f\n", Median(oneCpu),
              Median(theirOneCpu), Median(oneCpu) / Median(theirOneCpu));
  return timeOk && sizeOk && memoryOk ? 0 : 1;
}
