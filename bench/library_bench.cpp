// Unpacking and rebuilding a package library of 30 members, 200 MB in all, and kxlbr's pack and
// unpack of it, against cp of the same members in the same run, alternating. Prints the median
// times, the throughput ratios (target: at least 1.0 of cp's each), the same against two floors
// (block-sized read/write calls, and copy_file_range alone with the data where a library holds
// it) and the peak memory of the process and of cp.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/globals.h"
#include "package/library_builder.h"
#include "package/library_format.h"
#include "package/library_unpacker.h"
#include "platform/runtime/platform_start.h"

namespace {

constexpr int Members = 30;
constexpr std::uint64_t Total = 200ull * 1000 * 1000;

std::string MemberName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "M%02d.DAT", i);
  return name;
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes the library in pieces, so the fixture itself does not weigh on the peak memory.
bool WriteFixture(const std::string& path, std::vector<std::uint32_t>& sizes) {
  std::uint64_t left = Total;
  for (int i = 0; i < Members; ++i) {
    // Uneven sizes, none a multiple of the block.
    std::uint64_t share = i == Members - 1 ? left : (Total / Members) + (i % 5) * 4099 - 8000;
    sizes.push_back(static_cast<std::uint32_t>(share));
    left -= share;
  }
  std::vector<std::uint8_t> table;
  Put(table, 0, 1);
  table.resize(41, 0);
  Put(table, Members, 4);
  for (int i = 0; i < Members; ++i) {
    std::string name = MemberName(i);
    table.push_back(static_cast<std::uint8_t>(name.size()));
    for (std::size_t c = 0; c < 40; ++c) table.push_back(c < name.size() ? name[c] : 0);
    Put(table, sizes[i], 4);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(table.data(), 1, table.size(), f) == table.size();
  std::vector<char> chunk(1 << 20);
  std::uint32_t x = 12345;
  for (char& c : chunk) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  for (int i = 0; ok && i < Members; ++i) {
    for (std::uint64_t done = 0; ok && done < sizes[i];) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), sizes[i] - done));
      chunk[0] = static_cast<char>(i);  // members differ
      ok = std::fwrite(chunk.data(), 1, n, f) == n;
      done += n;
    }
  }
  return std::fclose(f) == 0 && ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs one command through /bin/sh and returns its time in seconds, or -1.
double TimeShell(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

void RemoveMembers(const std::string& dir) {
  for (int i = 0; i < Members; ++i) std::remove((dir + "/" + MemberName(i)).c_str());
}

// The floor for the block size: a bare read and write loop in blocks of CopyBlockSize, from
// each member to its own copy (as the unpacker writes) or all into one file (as the builder).
double TimePlainBlocks(const std::string& from, const std::string& to, bool intoOne) {
  std::vector<char> block(CopyBlockSize);
  auto start = std::chrono::steady_clock::now();
  int out = intoOne ? open((to + "/JOINED.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  for (int i = 0; i < Members; ++i) {
    int in = open((from + "/" + MemberName(i)).c_str(), O_RDONLY);
    int dst = intoOne ? out : open((to + "/" + MemberName(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = read(in, block.data(), block.size())) > 0) {
      if (write(dst, block.data(), static_cast<std::size_t>(n)) != n) return -1;
    }
    close(in);
    if (!intoOne) close(dst);
  }
  if (intoOne) close(out);
  return Seconds(start);
}

// The floor of one copy in the kernel: copy_file_range and nothing else, each member out of the
// library into its own file (as the unpacker copies), or each member file into one file after
// a table's worth of bytes (as the builder), so that the data sits where it sits in a library.
double TimeKernelCopies(const std::string& library, const std::string& from, const std::string& to,
                        const std::vector<std::uint32_t>& sizes, bool intoOne) {
  auto start = std::chrono::steady_clock::now();
  auto copy = [](int in, int out, std::size_t n) {
    while (n > 0) {
      ssize_t c = copy_file_range(in, nullptr, out, nullptr, n, 0);
      if (c <= 0) return false;
      n -= static_cast<std::size_t>(c);
    }
    return true;
  };
  bool ok = true;
  std::size_t table = LibraryEntrySize * (Members + 1);
  if (intoOne) {
    int out = open((to + "/JOINED.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> head(table);
    ok = write(out, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    for (int i = 0; ok && i < Members; ++i) {
      int in = open((from + "/" + MemberName(i)).c_str(), O_RDONLY);
      ok = copy(in, out, sizes[i]);
      close(in);
    }
    close(out);
  } else {
    int in = open(library.c_str(), O_RDONLY);
    ok = lseek(in, static_cast<off_t>(table), SEEK_SET) >= 0;
    for (int i = 0; ok && i < Members; ++i) {
      int out = open((to + "/" + MemberName(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ok = copy(in, out, sizes[i]);
      close(out);
    }
    close(in);
  }
  return ok ? Seconds(start) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_library [--runs N] [--dir DIR]\n");
      return 64;
    }
  }
  std::string tmpl = base + "/kxlbrbench.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = buf.data();
  std::string home = dir + "/ZUMK", copies = dir + "/COPIES";
  std::filesystem::create_directories(home + "/ULS");
  std::filesystem::create_directories(copies);
  std::vector<std::uint32_t> sizes;
  if (!WriteFixture(dir + "/ZUMEK.LBR", sizes)) {
    std::fprintf(stderr, "cannot write the fixture in %s\n", dir.c_str());
    return 1;
  }
  // One cp for all members, as a person would copy them.
  std::string cpCommand = "cp";
  for (int i = 0; i < Members; ++i) cpCommand += " '" + home + "/" + MemberName(i) + "'";
  cpCommand += " '" + copies + "/'";
  std::string kxlbr = std::string(KX_BUILD_DIR) + "/bin/kxlbr";
  std::string packed = dir + "/PACKED.LBR", unpacked = dir + "/UNPACKED";
  std::string packCommand = "'" + kxlbr + "' pack '" + packed + "' '" + home + "'";
  for (int i = 0; i < Members; ++i) packCommand += " " + MemberName(i);
  std::string unpackCommand = "'" + kxlbr + "' unpack '" + dir + "/ZUMEK.LBR' '" + unpacked + "'";

  PlatformStartUnattended("", "C=" + dir);
  HomeDir = "C:\\ZUMK\\";
  std::vector<double> unpack, rebuild, cp, plainApart, plainJoined, pack, lbrUnpack, kernelApart,
      kernelJoined;
  // Every phase starts with its targets gone and nothing dirty waiting to be written, so that
  // the flushing of one phase's output does not land in another's time.
  auto settle = [&] {
    RemoveMembers(copies);
    sync();
  };
  for (int r = 0; r < runs; ++r) {
    RemoveMembers(home);
    std::remove((home + "/ULS/ZUMEK.LBR").c_str());
    settle();
    auto start = std::chrono::steady_clock::now();
    if (!UnpackLibrary()) {
      std::fprintf(stderr, "unpacking failed\n");
      return 1;
    }
    unpack.push_back(Seconds(start));

    settle();
    start = std::chrono::steady_clock::now();
    if (!WriteLibraryFile()) {
      std::fprintf(stderr, "rebuilding failed\n");
      return 1;
    }
    rebuild.push_back(Seconds(start));

    settle();
    double c = TimeShell(cpCommand);
    if (c < 0) {
      std::fprintf(stderr, "cp failed\n");
      return 1;
    }
    cp.push_back(c);

    std::remove(packed.c_str());
    settle();
    pack.push_back(TimeShell(packCommand));
    RemoveMembers(unpacked);
    settle();
    lbrUnpack.push_back(TimeShell(unpackCommand));
    if (pack.back() < 0 || lbrUnpack.back() < 0) {
      std::fprintf(stderr, "kxlbr failed\n");
      return 1;
    }

    settle();
    plainApart.push_back(TimePlainBlocks(home, copies, false));
    settle();
    plainJoined.push_back(TimePlainBlocks(home, copies, true));
    std::remove((copies + "/JOINED.DAT").c_str());
    settle();
    kernelApart.push_back(TimeKernelCopies(dir + "/ZUMEK.LBR", home, copies, sizes, false));
    settle();
    kernelJoined.push_back(TimeKernelCopies(dir + "/ZUMEK.LBR", home, copies, sizes, true));
    std::remove((copies + "/JOINED.DAT").c_str());
    if (kernelApart.back() < 0 || kernelJoined.back() < 0) {
      std::fprintf(stderr, "copy_file_range failed\n");
      return 1;
    }
  }
  bool same = TimeShell("cmp -s '" + dir + "/ZUMEK.LBR' '" + home + "/ULS/ZUMEK.LBR'") >= 0;
  bool packedSame = TimeShell("cmp -s '" + dir + "/ZUMEK.LBR' '" + packed + "'") >= 0;
  bool unpackedSame = true;
  for (int i = 0; i < Members; ++i) {
    std::string m = MemberName(i);
    unpackedSame =
        unpackedSame && TimeShell("cmp -s '" + home + "/" + m + "' '" + unpacked + "/" + m + "'") >= 0;
  }
  std::filesystem::remove_all(dir);

  struct rusage self {
  }, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  double mb = static_cast<double>(Total) / 1e6;
  double u = Median(unpack), b = Median(rebuild), c = Median(cp);
  double pa = Median(plainApart), pj = Median(plainJoined);
  double ka = Median(kernelApart), kj = Median(kernelJoined);
  double kp = Median(pack), ku = Median(lbrUnpack);
  std::printf("library of %d members, %.0f MB, median of %d runs in %s\n", Members, mb, runs, base.c_str());
  std::printf("  unpack                        %7.3f s  %7.1f MB/s\n", u, mb / u);
  std::printf("  rebuild                       %7.3f s  %7.1f MB/s  (byte for byte the same library: %s)\n",
              b, mb / b, same ? "yes" : "NO");
  std::printf("  cp of the members             %7.3f s  %7.1f MB/s\n", c, mb / c);
  std::printf("  kxlbr pack                    %7.3f s  %7.1f MB/s  (the same library: %s)\n", kp, mb / kp,
              packedSame ? "yes" : "NO");
  std::printf("  kxlbr unpack                  %7.3f s  %7.1f MB/s  (the same members: %s)\n", ku, mb / ku,
              unpackedSame ? "yes" : "NO");
  std::printf(
      "  throughput against cp of the members: unpack %.2f, rebuild %.2f, kxlbr pack %.2f, kxlbr unpack %.2f "
      "(target: at least 1.00 each)\n",
      c / u, c / b, c / kp, c / ku);
  std::printf("  bare %zu-byte read and write loop: apart %.3f s, into one file %.3f s\n", CopyBlockSize, pa,
              pj);
  std::printf("  throughput against that loop: unpack %.2f, rebuild %.2f\n", pa / u, pj / b);
  std::printf("  copy_file_range alone, a call a member: out of the library %.3f s, into one file %.3f s\n",
              ka, kj);
  std::printf("  throughput against that: unpack %.2f, rebuild %.2f, kxlbr pack %.2f, kxlbr unpack %.2f\n",
              ka / u, kj / b, kj / kp, ka / ku);
  std::printf("  peak memory: this process %ld KiB, cp %ld KiB\n", self.ru_maxrss, children.ru_maxrss);
  bool fast = c / u >= 1.0 && c / b >= 1.0 && c / kp >= 1.0 && c / ku >= 1.0;
  return same && packedSame && unpackedSame && fast ? 0 : 1;
}
