// "kxsetup BX" from outside: a drive tree with every kind of directory the scan tells apart,
// the picker's list, the table file, the work file gone, and the board started afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "tests/support/support.h"
#include "tests/support/unprivileged.h"

using kxtest::Snapshot;
using kxtest::TempDir;
using kxtest::Utf8;

namespace {
constexpr const char* BoardScript =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$@\" > BOARD.LOG\n"
    "pwd >> BOARD.LOG\n";

std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// The tool that runs a program as another user, empty when there is none.
std::string Setpriv() {
  for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

struct Board {
  TempDir tmp;
  std::string c, snaps;
  kxtest::RunResult result;
  std::vector<Snapshot> shots;

  Board() {
    std::filesystem::permissions(tmp.path, std::filesystem::perms::all);
    c = kxtest::RealPath(tmp.path) + "/c";
    snaps = tmp / "snaps";
    kxtest::MakeDir(snaps);
    Dir("BBS");
  }
  std::string Host(const std::string& rel) const { return c + "/" + rel; }
  // Open to everyone, so that a run under another user can write the work file and table.
  void Dir(const std::string& rel) const {
    kxtest::MakeDir(Host(rel));
    std::filesystem::path p = Host(rel);
    for (; p.string().size() >= c.size(); p = p.parent_path()) {
      std::filesystem::permissions(p, std::filesystem::perms::all);
    }
    std::filesystem::permissions(snaps, std::filesystem::perms::all);
  }
  void PutBoard(const std::string& rel) const {
    kxtest::WriteFile(Host(rel), BoardScript);
    chmod(Host(rel).c_str(), 0755);
  }
  // Runs "kxsetup BX" from the host directory cwd of drive C; with asUser the run is made by
  // an unprivileged user (needed to see a directory as read-only when the tests run as root).
  void Run(const std::string& keys, const std::string& cwd, bool asUser = false) {
    kxtest::Env env = {{"KXSETUP_DRIVES", "C=" + c},
                       {"KXSETUP_KEYS", keys},
                       {"KXSETUP_SNAPSHOTS", snaps},
                       {"KX!", "C:\\BBS"}};
    std::vector<std::string> argv = {
        asUser ? kxtest::ProgramForNobody(kxtest::KxsetupBinary()) : kxtest::KxsetupBinary(), "BX"};
    if (asUser) argv.insert(argv.begin(), {Setpriv(), "--reuid=65534", "--regid=65534", "--clear-groups"});
    result = kxtest::Run(argv, env, Host(cwd));
    shots = kxtest::ReadSnapshots(snaps);
  }
};

bool NeedAnotherUser() { return geteuid() == 0; }
bool CanBeAnotherUser() { return !Setpriv().empty(); }
}  // namespace

TEST(DriveTableBuild, TreeToPickerToTableAndTheBoardStarted) {
  if (NeedAnotherUser() && !CanBeAnotherUser())
    GTEST_SKIP() << "running as root without setpriv: no read-only directory";
  Board b;
  for (const char* d : {"BBS/ULS", "BBS/DLS", "BBS/SUPP", "RO/SUB", "Long Host Name/INSIDE",
                        "DEEP/AAAAAAAA/BBBBBBBB/CCCCCC", "DEEP/AAAAAAAA/BBBBBBBB/CCCCCCC/INNER"}) {
    b.Dir(d);
  }
  chmod(b.Host("RO").c_str(), 0555);
  b.PutBoard("BBS/KX.EXE");

  std::map<std::string, std::vector<std::string>> block = {
      {"BBS", {"C:\\BBS"}},
      {"RO", {}},
      {"Long Host Name", {}},
      {"DEEP",
       {"C:\\DEEP", "C:\\DEEP\\AAAAAAAA", "C:\\DEEP\\AAAAAAAA\\BBBBBBBB",
        "C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCC"}},
  };
  for (auto& n : kxtest::InHostOrder(b.Host("BBS"), {"ULS", "DLS", "SUPP"}))
    block["BBS"].push_back("C:\\BBS\\" + n);
  std::vector<std::string> expected = {"C:"};
  for (auto& n : kxtest::InHostOrder(b.c, {"BBS", "RO", "Long Host Name", "DEEP"})) {
    expected.insert(expected.end(), block[n].begin(), block[n].end());
  }

  // Mark the first and the third entry, quit, confirm.
  b.Run("x m Down m q Enter", "BBS", NeedAnotherUser());
  ASSERT_EQ(b.result.exitCode, 0) << b.result.err;
  ASSERT_GE(b.shots.size(), 3u);

  const Snapshot& picker = b.shots[1];
  for (std::size_t i = 0; i < expected.size(); ++i) {
    int row = static_cast<int>(i) + 2;
    std::string number = std::to_string(i + 1);
    std::string line = std::string(4 - number.size(), ' ') + number + "... " + expected[i] + " ";
    if (expected[i] == "C:\\BBS\\ULS") line += "  \x11\xC4\xC4 Default Upload Path";
    if (expected[i] == "C:\\BBS\\DLS") line += "  \x11\xC4\xC4 Default Download Path";
    EXPECT_EQ(picker.Text(2, row, 78), Utf8(Padded(line, 78))) << row;
  }
  std::string count = " [" + std::to_string(expected.size()) + "] ";
  EXPECT_EQ(picker.Text(2, 24, static_cast<int>(count.size())), count);
  EXPECT_EQ(picker.Row(1), Utf8("\xDA\xAE Building Kravix! Drive Configuration Table From C \xAF" +
                                std::string(25, '\xC4') + "\xBF"));

  std::string table = kxtest::ReadFile(b.Host("BBS/SUPP/KXDRIVE.TBL"));
  std::string want =
      "UL=C:\\BBS\\ULS\r\nDL=C:\\BBS\\DLS\r\n001=" + expected[0] + "\r\n002=" + expected[2] + "\r\n";
  for (int n = 3; n <= 120; ++n) {
    char slot[8];
    std::snprintf(slot, sizeof slot, "%03d=", n);
    want += std::string(slot) + "\r\n";
  }
  EXPECT_EQ(table, want);
  EXPECT_FALSE(kxtest::PathExists(b.Host("BBS/KXDRIVE.TBL")));

  // The main loop found KX.EXE and the table and ran the board from the current directory.
  EXPECT_EQ(kxtest::ReadFile(b.Host("BBS/BOARD.LOG")), "1\nC\n" + b.Host("BBS") + "\n");
}

TEST(DriveTableBuild, WithoutTheBoardOrTheTableNothingIsStarted) {
  struct Case {
    const char* name;
    bool supp;       // the table can be written
    bool boardHome;  // KX.EXE in the home directory
  } cases[] = {{"no KX.EXE at home", true, false}, {"no SUPP", false, true}};
  for (const Case& k : cases) {
    Board b;
    b.Dir("WORK");
    b.PutBoard("WORK/KX.EXE");  // the current directory always holds one
    if (k.supp) b.Dir("BBS/SUPP");
    if (k.boardHome) b.PutBoard("BBS/KX.EXE");
    b.Run("x q", "WORK");
    // A one-shot build whose table was not written says so by its exit code and on stderr.
    EXPECT_EQ(b.result.exitCode, k.supp ? 0 : 65) << k.name << b.result.err;
    if (!k.supp) {
      EXPECT_NE(b.result.err.find("Cannot write SUPP\\KXDRIVE.TBL"), std::string::npos) << b.result.err;
    }
    EXPECT_FALSE(kxtest::PathExists(b.Host("WORK/BOARD.LOG"))) << k.name;
    EXPECT_FALSE(kxtest::PathExists(b.Host("WORK/KXDRIVE.TBL"))) << k.name;
    EXPECT_EQ(kxtest::PathExists(b.Host("BBS/SUPP/KXDRIVE.TBL")), k.supp) << k.name;
    if (!k.supp) {
      bool shown = false;
      for (const Snapshot& s : b.shots) {
        shown = shown || (s.Text(2, 24, 33) == "Cannot write SUPP\\KXDRIVE.TBL... " &&
                          s.Text(40, 24, 23) == "Please check your disk.");
      }
      EXPECT_TRUE(shown) << k.name;
    }
  }
}

// Finding directories and clicking them from a key script: the search moves the cursor only,
// the marks made at what it found and by a double click reach the table.
TEST(DriveTableBuild, FindAndClickMarkWhatTheyReach) {
  Board b;
  for (const char* d : {"BBS/ULS", "BBS/DLS", "BBS/SUPP", "FILES/AREA07", "FILES/AREA19", "GAMES"}) b.Dir(d);
  b.PutBoard("BBS/KX.EXE");
  b.Run("x / \"area19\" Enter m / \"AREA07\" Enter m / \"nothing\" Enter Click 20 2 Click 20 2 q Enter",
        "BBS");
  ASSERT_EQ(b.result.exitCode, 0) << b.result.err;
  bool noticed = false;
  for (const Snapshot& s : b.shots) noticed = noticed || s.Text(2, 24, 25) == " No path contains nothing";
  EXPECT_TRUE(noticed);
  std::vector<std::string> areas = {"C:\\FILES\\AREA07", "C:\\FILES\\AREA19"};
  if (kxtest::InHostOrder(b.Host("FILES"), {"AREA07", "AREA19"})[0] == "AREA19")
    std::swap(areas[0], areas[1]);
  std::string table = kxtest::ReadFile(b.Host("BBS/SUPP/KXDRIVE.TBL"));
  EXPECT_EQ(table.substr(0, table.find("004=")), "UL=C:\\BBS\\ULS\r\nDL=C:\\BBS\\DLS\r\n001=C:\r\n002=" +
                                                     areas[0] + "\r\n003=" + areas[1] + "\r\n");
  EXPECT_NE(table.find("004=\r\n"), std::string::npos);
}

TEST(DriveTableBuild, AMouseSettingOtherThanZeroOrOneIsRefused) {
  TempDir tmp;
  kxtest::RunResult r = kxtest::Run(
      {kxtest::KxsetupBinary()},
      {{"KXSETUP_KEYS", "d"}, {"KXSETUP_MOUSE", "yes"}, {"KXSETUP_DRIVES", "C=" + tmp.path}}, tmp.path);
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_NE(r.err.find("KXSETUP_MOUSE"), std::string::npos) << r.err;
  r = kxtest::Run({kxtest::KxsetupBinary()},
                  {{"KXSETUP_KEYS", "d"}, {"KXSETUP_MOUSE", "0"}, {"KXSETUP_DRIVES", "C=" + tmp.path}},
                  tmp.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}
