// The scan with its read-ahead against the same walk without it (each directory listed by the
// walk's own search, one after another): the same records, log and tree on trees with every
// kind of entry, under a user who is not the superuser, with listings the host fails, and a
// sound end on a tree that another process changes while it is scanned.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "drivetable/dir_node.h"
#include "drivetable/tree_scanner.h"
#include "platform/dos/dos_find.h"
#include "tests/unit/drivetable/drive_fixture.h"

namespace {
// The host path's end of a directory whose listing fails with an I/O error at its first read;
// empty: none. Set before a scan, while no worker runs.
char FailingListing[256];
// The same for a directory whose listing is slow (each read waits 20 ms), as one on a cold
// cache can be.
char SlowListing[256];

bool Lists(int fd, const char* end) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  std::size_t want = std::strlen(end);
  return n > 0 && static_cast<std::size_t>(n) >= want &&
         std::memcmp(target + n - static_cast<ssize_t>(want), end, want) == 0;
}
}  // namespace

// Every listing of the searches goes through here in this program.
extern "C" ssize_t getdents64(int fd, void* buffer, size_t bytes) {
  if (FailingListing[0] && Lists(fd, FailingListing)) {
    errno = EIO;
    return -1;
  }
  if (SlowListing[0] && Lists(fd, SlowListing)) usleep(20'000);
  return syscall(SYS_getdents64, fd, buffer, bytes);
}

namespace {

struct Scanned {
  std::vector<std::string> records;
  std::vector<std::string> log;
  std::int32_t found = 0;
  std::size_t nodes = 0;
  std::string lastDrive;
  bool operator==(const Scanned&) const = default;
};

void PrintTo(const Scanned& s, std::ostream* os) {
  *os << s.found << " found, " << s.nodes << " nodes, last drive " << s.lastDrive << ":";
  for (const std::string& r : s.records) *os << " " << r;
}

// The walk without read-ahead, then with none, one and several workers.
constexpr int Serial = -2;
constexpr int Configurations[] = {0, 1, 3, 8, -1};

class ScanAhead : public DriveTest {
 protected:
  void TearDown() override {
    DosWalkAheadSetThreads(-1);
    FailingListing[0] = 0;
    DriveTest::TearDown();
  }

  Scanned Scan(int threads, const std::string& letters, const std::string& moreDrives) {
    DosWalkAheadSetThreads(threads);
    Start("", moreDrives);
    ConsoleWindow(2, 2, 79, 24);
    ConsoleClearWindow();
    ConsoleGotoXY(1, 2);
    std::size_t before = DirNodeCount();
    StartScan();
    for (char l : letters) ScanDrive(std::string(1, l) + ":");
    FinishScan();
    Scanned s;
    s.records = WorkFilePaths();
    for (int row = 2; row <= 24; ++row) s.log.push_back(kxtest::ScreenText(2, row, 78));
    s.found = FoundCount;
    s.nodes = DirNodeCount() - before;
    s.lastDrive = std::string(LastRecordedDrive.View());
    return s;
  }

  // Every configuration against the serial walk; false at the first difference.
  bool SameAsSerial(const std::string& letters, const std::string& moreDrives, std::string* what = nullptr) {
    Scanned serial = Scan(Serial, letters, moreDrives);
    for (int threads : Configurations) {
      for (int round = 0; round < 3; ++round) {
        Scanned s = Scan(threads, letters, moreDrives);
        if (!(s == serial)) {
          if (what) {
            std::ostringstream os;
            PrintTo(s, &os);
            *what = std::to_string(threads) + " workers: " + os.str() + "\nserial: ";
            os.str({});
            PrintTo(serial, &os);
            *what += os.str();
          }
          return false;
        }
      }
    }
    return true;
  }

  // A tree of tops with subdirectories, some with one more level below.
  void Regular(const std::string& top, int tops, int subs) const {
    for (int t = 0; t < tops; ++t) {
      for (int s = 0; s < subs; ++s) {
        char d[64];
        std::snprintf(d, sizeof d, "%s/T%03d/S%03d.DIR%s", top.c_str(), t, s, s % 5 == 0 ? "/INNER" : "");
        kxtest::MakeDir(d);
      }
    }
  }
};

TEST_F(ScanAhead, GivesWhatTheWalkGivesWithoutIt) {
  Regular(c, 12, 15);
  // Spelt otherwise on the host: found by their DOS names, two spellings of one name, a
  // directory behind a file of the same DOS name.
  for (const char* d : {"low/sub/deeper", "Mixed/Inner", "b/x1", "B/x2", "ab/HIDDEN"}) Dir(d);
  kxtest::WriteFile(Host("Ab"), "a file spelt like the directory ab");
  // Links: to a directory elsewhere, back to their own directory and its parent, dangling,
  // to a file; a directory the owner may not write (the superuser may).
  Dir("LOOP/IN");
  ASSERT_EQ(symlink(".", Host("LOOP/SELF").c_str()), 0);
  ASSERT_EQ(symlink("..", Host("LOOP/UP").c_str()), 0);
  ASSERT_EQ(symlink("../T003", Host("LOOP/ELSE").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", Host("LOOP/DEAD").c_str()), 0);
  kxtest::WriteFile(Host("T001/F.TXT"), "f");
  ASSERT_EQ(symlink("../T001/F.TXT", Host("T002/FLINK").c_str()), 0);
  Dir("RONLY/BELOW");
  chmod(Host("RONLY").c_str(), 0555);
  // D: past the DOS path limit, which ends the drive; E: a name with a byte DOS's names may
  // hold but the scan cuts, so that its path is not the one listed; F: an empty root; G: a
  // root with files alone; H: a tree again.
  kxtest::MakeDir(tmp / "d/AAAAAAAA.AAA/BBBBBBBB.BBB/CCCCCCCC.CCC/DDDDDDDD.DDD/EEEEEEEE.EE/FFFFFFFF.FFF/G");
  kxtest::MakeDir(tmp / "d/OTHER/MORE");
  kxtest::MakeDir(tmp / "e/caf\xc3\xa9/INSIDE");
  kxtest::MakeDir(tmp / "e/PLAIN/ONE");
  kxtest::MakeDir(tmp / "f");
  kxtest::MakeDir(tmp / "g");
  kxtest::WriteFile(tmp / "g/ONLY.TXT", "x");
  Regular(tmp / "h", 3, 4);
  std::string more;
  for (char l : std::string("defgh"))
    more += ";" + std::string(1, static_cast<char>(l - 32)) + "=" + Real(tmp / std::string(1, l));
  std::string what;
  EXPECT_TRUE(SameAsSerial("CDEFGH", more, &what)) << what;
  chmod(Host("RONLY").c_str(), 0755);
}

// As on a cold cache (every worker from the start, one listing each), on a tree wider than the
// window whose first directory is slow to list: the window fills with what comes after it, and
// the walk, once there, still gets its subdirectories listed ahead.
TEST_F(ScanAhead, AsOnAColdCacheGivesWhatTheWalkGives) {
  struct Cold {
    Cold() {
      DosWalkAheadSetCold(true);
      std::snprintf(SlowListing, sizeof SlowListing, "/T000");
    }
    ~Cold() {
      DosWalkAheadSetCold(false);
      SlowListing[0] = 0;
    }
  } cold;
  Regular(c, 40, 12);
  for (const char* d : {"Mixed/Inner", "LOOP/IN", "RONLY/BELOW"}) Dir(d);
  ASSERT_EQ(symlink("..", Host("LOOP/UP").c_str()), 0);
  ASSERT_EQ(symlink("../T003", Host("LOOP/ELSE").c_str()), 0);
  chmod(Host("RONLY").c_str(), 0555);
  std::string what;
  EXPECT_TRUE(SameAsSerial("C", "", &what)) << what;
  chmod(Host("RONLY").c_str(), 0755);
}

// As a user who is not the superuser, the read-only bit of each directory as the host's write
// test gives it: the owner's bits, another's directory open to all, another's closed to us,
// one we may not list at all, on the walk with and without read-ahead alike.
TEST_F(ScanAhead, ReadOnlyBitsAndRefusalsOfAnotherUser) {
  constexpr uid_t Me = 23456, Other = 23457;
  struct Dir {
    const char* name;
    uid_t owner;
    mode_t mode;
  } dirs[] = {{"MINE", Me, 0755},      {"MINERO", Me, 0555},    {"OPEN", Other, 0777},
              {"CLOSED", Other, 0755}, {"NOLIST", Other, 0311}, {"MINENOLS", Me, 0311}};
  for (const Dir& d : dirs) {
    DriveTest::Dir(std::string(d.name) + "/BELOW");
    Regular(Host(d.name), 2, 3);
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to give the directories their owners";
  std::string top = Real(tmp.path);
  std::string cmd = "chown -R " + std::to_string(Me) + ":" + std::to_string(Me) + " '" + top +
                    "' && chmod -R a+rX '" + top + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const Dir& d : dirs) {
    ASSERT_EQ(chown(Host(d.name).c_str(), d.owner, d.owner), 0);
    ASSERT_EQ(chmod(Host(d.name).c_str(), d.mode), 0);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(Me) != 0 || setuid(Me) != 0) _exit(120);
    std::string what;
    bool same = SameAsSerial("C", "", &what);
    if (!same) std::fprintf(stderr, "%s\n", what.c_str());
    // What the host's own write test says decides which of them are taken.
    std::vector<std::string> got = WorkFilePaths();
    for (const Dir& d : dirs) {
      bool taken = std::find(got.begin(), got.end(), std::string("C:\\") + d.name) != got.end();
      bool listable = access(Host(d.name).c_str(), R_OK) == 0;
      bool writable = access(Host(d.name).c_str(), W_OK) == 0;
      if (taken != (writable && listable)) {
        std::fprintf(stderr, "%s: taken %d, writable %d, listable %d\n", d.name, taken, writable, listable);
        same = false;
      }
    }
    _exit(same ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const Dir& d : dirs) chmod(Host(d.name).c_str(), 0755);
}

// With few descriptors to spare, the read-ahead holds no more open than the walk is still in:
// the walk with and without it alike on a tree with many directories that have their own.
TEST_F(ScanAhead, FewDescriptorsAreEnough) {
  Regular(c, 80, 4);
  pid_t pid = fork();
  if (pid == 0) {
    rlimit few{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(120);
    std::string what;
    bool same = SameAsSerial("C", "", &what);
    if (!same) std::fprintf(stderr, "%s\n", what.c_str());
    _exit(same && WorkFilePaths().size() == 1 + 80 * 6 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A listing the host fails, met by a worker long before the walk comes to it, takes effect
// where the walk's own search would have met it: a subdirectory whose listing fails is still
// recorded, with nothing below it; a root whose listing fails ends its drive there.
TEST_F(ScanAhead, AListingTheHostFailsCountsWhereTheWalkComesToIt) {
  Regular(c, 10, 12);
  kxtest::MakeDir(tmp / "d/NEXT/ONE");
  std::string more = ";D=" + Real(tmp / "d");
  for (std::string failing : {"/T007/S004.DIR", "/T009", "/T002/S000.DIR/INNER", "/c"}) {
    std::snprintf(FailingListing, sizeof FailingListing, "%s", failing.c_str());
    std::string what;
    EXPECT_TRUE(SameAsSerial("CD", more, &what)) << failing << ": " << what;
    std::vector<std::string> got = WorkFilePaths();
    std::string dos = "C:" + failing;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    if (failing == "/c") {
      EXPECT_EQ(got, (std::vector<std::string>{"D:", "D:\\NEXT", "D:\\NEXT\\ONE"}));
    } else {
      EXPECT_NE(std::find(got.begin(), got.end(), dos), got.end()) << dos;
      for (const std::string& r : got) EXPECT_NE(r.rfind(dos + "\\", 0), 0u) << r;
      EXPECT_EQ(got.back(), "D:\\NEXT\\ONE");
    }
  }
}

// Another process adds, removes and renames directories all through the tree while it is
// scanned again and again: every scan ends by the walk's rules, records no path twice and
// no path that was never there.
TEST_F(ScanAhead, ATreeChangedWhileItIsScanned) {
  constexpr int Tops = 16, Subs = 16;
  auto sub = [&](int t, char kind, int s, bool inner) {
    char d[64];
    std::snprintf(d, sizeof d, "T%02d/%c%02d%s", t, kind, s, inner ? "/INNER" : "");
    return std::string(d);
  };
  for (int t = 0; t < Tops; ++t) {
    for (int s = 0; s < Subs; ++s) Dir(sub(t, 'S', s, true));
  }
  std::set<std::string> ever = {"C:"};
  for (int t = 0; t < Tops; ++t) {
    char top[8];
    std::snprintf(top, sizeof top, "T%02d", t);
    ever.insert(std::string("C:\\") + top);
    for (char kind : {'S', 'R', 'M'}) {
      for (int s = 0; s < Subs; ++s) {
        for (bool inner : {false, true}) {
          std::string p = "C:\\" + sub(t, kind, s, inner);
          std::replace(p.begin(), p.end(), '/', '\\');
          ever.insert(p);
        }
      }
    }
  }
  pid_t mutator = fork();
  if (mutator == 0) {
    std::mt19937 random(7);
    for (;;) {
      int t = static_cast<int>(random() % Tops), u = static_cast<int>(random() % Tops);
      int s = static_cast<int>(random() % Subs);
      char from = "SRM"[random() % 3], to = "SRM"[random() % 3];
      switch (random() % 3) {
        case 0: rename(Host(sub(t, from, s, false)).c_str(), Host(sub(u, to, s, false)).c_str()); break;
        case 1: rmdir(Host(sub(t, from, s, true)).c_str()); break;
        default: mkdir(Host(sub(t, from, s, true)).c_str(), 0755); break;
      }
    }
  }
  ASSERT_GT(mutator, 0);
  for (int round = 0; round < 12; ++round) {
    Scanned s = Scan(round % 2 ? -1 : 3, "C", "");
    std::set<std::string> seen;
    for (const std::string& r : s.records) {
      EXPECT_TRUE(seen.insert(r).second) << "twice: " << r;
      EXPECT_TRUE(ever.count(r)) << "never there: " << r;
    }
    EXPECT_EQ(s.found, static_cast<std::int32_t>(s.records.size()));
    ASSERT_FALSE(s.records.empty());
    EXPECT_EQ(s.records.front(), "C:");
  }
  kill(mutator, SIGKILL);
  waitpid(mutator, nullptr, 0);
}

}  // namespace
