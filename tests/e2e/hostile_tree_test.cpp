// Hostile trees under the drive table's scan, end to end ("kxsetup BX" unattended): a
// symbolic-link loop, one directory of 10,000 entries, 200,000 directories in all, names with
// bytes outside 20h to 7Eh, and a tree being deleted while it is scanned. Each scan finishes,
// the later drive is still scanned, memory stays bounded (peak resident size of the run), and
// the picker still works: End, mark the last entry, quit and save puts that entry in the table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/support.h"

using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::Snapshot;
using kxtest::TempDir;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Quit the help panel, go to the last entry (End shows the last page with the cursor on its
// top line), mark it, quit the picker, confirm the save.
const std::string MarkTheLast = [] {
  std::string keys = "Enter End";
  for (int i = 0; i < 21; ++i) keys += " Down";
  return keys + " m q Enter";
}();

struct Measured {
  int exitCode = -1;
  long peakKb = 0;  // peak resident size of kxsetup
  double seconds = 0;
  std::string err;
};

// kxsetup BX on drives C and D with KX! = C:\BBS, from C:\BBS; meanwhile runs beside it.
Measured RunBuild(const std::string& c, const std::string& d, const std::string& snaps,
                  const std::function<void(pid_t)>& meanwhile = {}) {
  std::vector<std::string> env = kxtest::RunEnvironment({{"KXSETUP_DRIVES", "C=" + c + ";D=" + d},
                                                         {"KXSETUP_KEYS", MarkTheLast},
                                                         {"KXSETUP_SNAPSHOTS", snaps},
                                                         {"KX!", "C:\\BBS"}});
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = kxtest::KxsetupBinary(), arg = "BX", errFile = snaps + ".err";
  char* argv[] = {binary.data(), arg.data(), nullptr};
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (chdir((c + "/BBS").c_str()) != 0) _exit(121);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  if (meanwhile) meanwhile(pid);
  int status = 0;
  rusage use{};
  while (wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
  }
  Measured m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.peakKb = use.ru_maxrss;
  m.err = PathExists(errFile) ? ReadFile(errFile) : "";
  return m;
}

// Drive C holds the home C:\BBS with its SUPP; drive D one directory, scanned after C.
struct Drives {
  TempDir t;
  std::string c = t / "c", d = t / "d", snaps = t / "snaps";
  Drives() {
    kxtest::MakeDir(c + "/BBS/SUPP");
    kxtest::MakeDir(d + "/LAST");
  }
  Measured Build(const std::function<void(pid_t)>& meanwhile = {}) {
    return RunBuild(c, d, snaps, meanwhile);
  }
  std::string Table() const { return ReadFile(c + "/BBS/SUPP/KXDRIVE.TBL"); }
  // The picker's count of directories found, from its bottom line.
  long Found() const {
    for (const Snapshot& s : kxtest::ReadSnapshots(snaps)) {
      std::string bottom = s.Row(24);
      std::size_t open = bottom.find(" [");
      if (s.Row(1).find("Building Kravix! Drive Configuration Table") != std::string::npos &&
          open != std::string::npos && bottom.find("Mark") != std::string::npos) {
        return std::atol(bottom.c_str() + open + 2);
      }
    }
    return -1;
  }
  // The entries the first page of the picker lists.
  std::vector<std::string> FirstPage() const {
    std::vector<std::string> out;
    for (const Snapshot& s : kxtest::ReadSnapshots(snaps)) {
      if (s.Row(24).find("Mark") == std::string::npos) continue;
      for (int row = 2; row <= 22; ++row) {
        std::string line = s.Text(6, row, 74);
        if (line.rfind("... ", 0) != 0) break;
        std::string path = line.substr(4);
        path = path.substr(0, path.find(' '));
        out.push_back(path);
      }
      break;
    }
    return out;
  }
};

// The picker worked on the whole list: the last entry of all, D's last directory, is stored.
void ExpectLastEntryStored(const Drives& drives, const Measured& m) {
  ASSERT_EQ(m.exitCode, 0) << m.err;
  std::string table = drives.Table();
  EXPECT_EQ(table.substr(0, table.find("002=")).substr(table.find("001=")), "001=D:\\LAST\r\n")
      << table.substr(0, 200);
  EXPECT_FALSE(PathExists(drives.c + "/BBS/KXDRIVE.TBL")) << "the work file stayed";
}

int MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 ? 1 : 0; }

// width directories on each of depth levels below root: width + width^2 + ... in all.
long MakeTree(const std::string& root, int width, int depth) {
  if (depth == 0) return 0;
  long made = 0;
  char name[16];
  for (int i = 0; i < width; ++i) {
    std::snprintf(name, sizeof name, "/D%05d", i);
    std::string dir = root + name;
    made += MakeDir(dir);
    made += MakeTree(dir, width, depth - 1);
  }
  return made;
}

// Under AddressSanitizer freed memory is held back and every block is larger: sizes say nothing.
bool MemoryMeasurable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// The peak resident size of a build over an almost empty tree, for comparing against.
long BaselineKb() {
  static long kb = 0;
  if (kb == 0) {
    Drives small;
    kb = small.Build().peakKb;
  }
  return kb;
}

// The growth of the peak resident size over a build of an almost empty tree, in kB; 0 where
// memory cannot be measured.
long GrowthKb(const Measured& m) { return MemoryMeasurable() ? m.peakKb - BaselineKb() : 0; }

}  // namespace

// A link to the directory itself and one to its parent: DOS sees a tree without end, and the
// scan goes down it only as far as a DOS path reaches (64 characters), where the listing fails
// and the drive's scan ends. The next drive is scanned all the same.
TEST(HostileTree, SymbolicLinkLoop) {
  Drives drives;
  kxtest::MakeDir(drives.c + "/A");
  ASSERT_EQ(symlink(".", (drives.c + "/A/SELF").c_str()), 0);
  ASSERT_EQ(symlink("..", (drives.c + "/A/UP").c_str()), 0);
  Measured m = drives.Build();
  ExpectLastEntryStored(drives, m);
  long found = drives.Found();
  EXPECT_GT(found, 3);
  EXPECT_LT(found, 200) << "the loop was followed too far";
  for (const std::string& path : drives.FirstPage()) EXPECT_LE(path.size(), 32u) << path;
  EXPECT_LT(GrowthKb(m), 4096);
}

// One directory of 10,000 subdirectories and 2,000 files: listed in one stream, every
// subdirectory recorded, the picker reaches the last.
TEST(HostileTree, DirectoryOfTenThousandEntries) {
  Drives drives;
  std::string big = drives.c + "/BIG";
  kxtest::MakeDir(big);
  long made = 0;
  char name[32];
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(name, sizeof name, "/D%05d", i);
    made += MakeDir(big + name);
  }
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(name, sizeof name, "/F%05d.TXT", i);
    kxtest::WriteFile(big + name, "");
  }
  ASSERT_EQ(made, 10000);
  Measured m = drives.Build();
  ExpectLastEntryStored(drives, m);
  // C:, C:\BBS, C:\BBS\SUPP, C:\BIG and its 10,000; D: and D:\LAST.
  EXPECT_EQ(drives.Found(), 10000 + 4 + 2);
  EXPECT_LT(GrowthKb(m), 8192);
}

// 200,000 directories in all (8.3 names, every path within 32 characters, so every one is
// recorded): the scan finishes and memory grows by little more than a tree node per directory.
// Slow (some 45 seconds, most of them making and removing the tree; the scan and the picker
// take about 6), so it runs when KX_SLOW_TESTS is set.
TEST(HostileTree, TwoHundredThousandDirectories) {
  if (std::getenv("KX_SLOW_TESTS") == nullptr) GTEST_SKIP() << "set KX_SLOW_TESTS=1 to run (about 45 s)";
  Drives drives;
  auto made0 = Clock::now();
  long made = 0;
  for (int top = 0; top < 400; ++top) {
    char name[16];
    std::snprintf(name, sizeof name, "/T%03d", top);
    std::string dir = drives.c + name;
    made += MakeDir(dir);
    made += MakeTree(dir, 499, 1);
  }
  ASSERT_EQ(made, 200000);
  double making = std::chrono::duration<double>(Clock::now() - made0).count();
  Measured m = drives.Build();
  ExpectLastEntryStored(drives, m);
  EXPECT_EQ(drives.Found(), 200000 + 3 + 2);
  long grown = GrowthKb(m);
  EXPECT_LT(grown * 1024 / 200000, 128) << "bytes of memory per directory";
  std::fprintf(stderr,
               "200,000 directories: made in %.1f s, scanned and picked in %.1f s, peak %ld kB (%ld kB over "
               "a small tree)\n",
               making, m.seconds, m.peakKb, grown);
}

// Names that hold bytes outside 20h to 7Eh: one with a control byte is no DOS name and is not
// seen; an 8.3 name with bytes 80h to FFh is seen, its name is cut before the first such byte,
// the cut path cannot be listed, and the drive's scan ends there. The next drive is scanned.
TEST(HostileTree, NamesWithBytesOutsidePrintableAscii) {
  Drives drives;
  kxtest::MakeDir(drives.c + "/CTRL\x01");
  kxtest::MakeDir(drives.c + "/CAF\xC9");
  kxtest::MakeDir(drives.c + "/\xE1\xE1");
  Measured m = drives.Build();
  ExpectLastEntryStored(drives, m);
  for (const std::string& path : drives.FirstPage()) {
    for (unsigned char ch : path) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << path;
    EXPECT_EQ(path.find("CTRL"), std::string::npos);
  }
  long found = drives.Found();
  EXPECT_GE(found, 3);  // C: at least, D: and D:\LAST
  EXPECT_LE(found, 5);  // and at most C:\BBS and C:\BBS\SUPP before the cut name
}

// A tree deleted from another thread while it is being scanned: listings that vanish end the
// drive's scan or are passed over, and the build goes on to the next drive and the picker.
TEST(HostileTree, DirectoryDeletedWhileItIsScanned) {
  Drives drives;
  for (int top = 0; top < 8; ++top) {
    std::string dir = drives.c + "/T" + std::to_string(top);
    MakeDir(dir);
    MakeTree(dir, 40, 2);  // 1,640 below each
  }
  std::string work = drives.c + "/BBS/KXDRIVE.TBL";
  std::atomic<bool> deleted{false};
  Measured m = drives.Build([&](pid_t) {
    auto end = Clock::now() + std::chrono::seconds(20);
    struct stat st {};
    while (Clock::now() < end && !(stat(work.c_str(), &st) == 0 && st.st_size >= 34 * 200)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::error_code ec;
    for (int top = 0; top < 8; ++top) fs::remove_all(drives.c + "/T" + std::to_string(top), ec);
    deleted = true;
  });
  ASSERT_TRUE(deleted);
  ExpectLastEntryStored(drives, m);
  EXPECT_GE(drives.Found(), 200);
  EXPECT_LT(drives.Found(), 8 * 1641 + 5);
}
