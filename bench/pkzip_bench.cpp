// The installer's archive step against Info-ZIP's zip: the three PKZIP command lines, run
// through the bundled command interpreter as the installer runs them, on a large library and
// the small files, and `zip -6` of the same files with the same comment, in the same run.
// Prints both times and their ratio; exits 1 when the archive step takes more than 1.3 times
// as long as zip.
#include <fcntl.h>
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

constexpr double Limit = 1.3;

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

// Runs a program and waits; stdin from a file when given, stdout and stderr to /dev/null.
int Run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& input = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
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
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    // The library is a fresh link to the same bytes each time: /m deletes it.
    std::filesystem::remove(archive);
    std::filesystem::remove(library);
    std::filesystem::create_hard_link(master, library);
    auto start = std::chrono::steady_clock::now();
    int rc = Run({command, "/C", "PKZIP /m D:\\ZUMK\\ULS\\ZUMK15.ZIP D:\\ZUMK\\ULS\\ZUMEK.LBR > nul"}, work) |
             Run({command, "/C", "PKZIP D:\\ZUMK\\ULS\\ZUMK15.ZIP KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ > nul"},
                 work) |
             Run({command, "/C", "PKZIP /z D:\\ZUMK\\ULS\\ZUMK15.ZIP < CMT.@@@ > nul"}, work);
    ours.push_back(Seconds(start));
    if (rc != 0 || std::filesystem::exists(library)) {
      std::fprintf(stderr, "the archive step failed\n");
      return 2;
    }

    std::filesystem::remove(zipped);
    start = std::chrono::steady_clock::now();
    rc = Run({"zip", "-6", "-q", "-j", "-z", zipped, master, work + "/KXSETUP.EXE", work + "/KXSETUP.DOC",
              work + "/FILE_ID.DIZ"},
             work, work + "/CMT.@@@");
    theirs.push_back(Seconds(start));
    if (rc != 0) {
      std::fprintf(stderr, "zip failed (exit %d); is Info-ZIP zip installed?\n", rc);
      return 2;
    }
  }
  std::uintmax_t ourSize = std::filesystem::file_size(archive),
                 theirSize = std::filesystem::file_size(zipped);
  std::filesystem::remove_all(root);

  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  double a = ours[ours.size() / 2], b = theirs[theirs.size() / 2];
  double ratio = a / b;
  std::printf("archive step, %zu MB library + 3 small files, median of %d runs:\n", megabytes, runs);
  std::printf("  pkzip (3 command lines): %.3f s, archive %ju bytes\n", a, ourSize);
  std::printf("  zip -6:                  %.3f s, archive %ju bytes\n", b, theirSize);
  std::printf("  ratio %.2f (target: at most %.1f) %s\n", ratio, Limit, ratio <= Limit ? "PASS" : "FAIL");
  return ratio <= Limit ? 0 : 1;
}
