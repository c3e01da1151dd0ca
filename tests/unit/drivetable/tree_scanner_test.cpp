// The directory tree scan: what is recorded and in which order, the log, the defaults, and a
// walk that stays bounded on trees that loop or run past the DOS path limit.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "drivetable/dir_node.h"
#include "drivetable/tree_scanner.h"
#include "tests/unit/drivetable/drive_fixture.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;

namespace {
std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}
}  // namespace

class ScannerTest : public DriveTest {
 protected:
  // The log as the builder leaves it before the scan: the drive line on window row 1.
  void ScanDrives(const std::string& letters) {
    ConsoleWindow(2, 2, 79, 24);
    ConsoleClearWindow();
    ConsoleGotoXY(1, 2);
    StartScan();
    for (char l : letters) ScanDrive(std::string(1, l) + ":");
    FinishScan();
  }
  static std::vector<std::string> Concatenated(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

TEST_F(ScannerTest, RecordsRootsAndFittingDirectoriesInPreOrderAndDosListingOrder) {
  for (const char* d : {"BBS/ULS", "BBS/DLS", "BBS/SUPP", "FILES/NEW", "misc", "Long Host Name/SUB",
                        "DEEP/AAAAAAAA/BBBBBBBB/CCCCCC/X", "DEEP/AAAAAAAA/BBBBBBBB/CCCCCCC/INNER"}) {
    Dir(d);
  }
  kxtest::WriteFile(Host("FILE.TXT"), "not a directory");
  Start("");
  ScanDrives("C");

  std::map<std::string, std::vector<std::string>> block = {
      {"BBS", Concatenated({{"C:\\BBS"},
                            [&] {
                              std::vector<std::string> v;
                              for (auto& n : InHostOrder(Host("BBS"), {"ULS", "DLS", "SUPP"}))
                                v.push_back("C:\\BBS\\" + n);
                              return v;
                            }()})},
      {"FILES", {"C:\\FILES", "C:\\FILES\\NEW"}},
      {"misc", {"C:\\MISC"}},
      // 32 characters are recorded; 33 and everything below either are listed but not kept.
      {"DEEP",
       {"C:\\DEEP", "C:\\DEEP\\AAAAAAAA", "C:\\DEEP\\AAAAAAAA\\BBBBBBBB",
        "C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCC"}},
      {"Long Host Name", {}},
  };
  std::vector<std::string> expected = {"C:"};
  for (auto& n : InHostOrder(c, {"BBS", "FILES", "misc", "DEEP", "Long Host Name"})) {
    expected.insert(expected.end(), block[n].begin(), block[n].end());
  }
  EXPECT_EQ(WorkFilePaths(), expected);
  EXPECT_EQ(FoundCount, static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(std::string("C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCC").size(), 32u);
  for (auto& r : WorkFile()) EXPECT_EQ(r.second, 0) << r.first;

  // One log line per record from window row 3, the number in yellow, dots red, path white.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    int row = static_cast<int>(i) + 4;
    char number[24];
    std::snprintf(number, sizeof number, "%4zu", i + 1);
    EXPECT_EQ(ScreenText(2, row, 78), Padded(std::string(number) + "... " + expected[i], 78)) << row;
    EXPECT_EQ(ScreenAttr(2, row), 0x0E);
    EXPECT_EQ(ScreenAttr(5, row), 0x0E);
    EXPECT_EQ(ScreenAttr(6, row), 0x0C);
    EXPECT_EQ(ScreenAttr(9, row), 0x0C);
    EXPECT_EQ(ScreenAttr(10, row), 0x0F);
  }
  EXPECT_EQ(ScreenText(2, 3, 78), std::string(78, ' '));

  EXPECT_EQ(DriveTable.UploadPath, "C:\\BBS\\ULS");
  EXPECT_EQ(DriveTable.DownloadPath, "C:\\BBS\\DLS");
  EXPECT_EQ(UploadChoice, "C:\\BBS\\ULS");
  EXPECT_EQ(DownloadChoice, "C:\\BBS\\DLS");
}

TEST_F(ScannerTest, DrivesInTurnEachFromItsRootAndAnEmptyRootGivesNothing) {
  Dir("ONE");
  kxtest::MakeDir(tmp / "d");
  kxtest::MakeDir(tmp / "e/TWO/THREE");
  Start("", ";D=" + Real(tmp / "d") + ";E=" + Real(tmp / "e"));
  ScanDrives("CDE");
  EXPECT_EQ(WorkFilePaths(), (std::vector<std::string>{"C:", "C:\\ONE", "E:", "E:\\TWO", "E:\\TWO\\THREE"}));
  EXPECT_EQ(LastRecordedDrive, "E:");
}

TEST_F(ScannerTest, TheLogScrollsInsideTheWindow) {
  for (int i = 1; i <= 30; ++i) Dir("D" + std::to_string(i));
  Start("");
  ScanDrives("C");
  ASSERT_EQ(FoundCount, 31);
  std::vector<std::string> paths = WorkFilePaths();
  for (int row = 2; row <= 24; ++row) {
    int record = row + 7;
    char number[24];
    std::snprintf(number, sizeof number, "%4d", record);
    EXPECT_EQ(ScreenText(2, row, 78),
              Padded(std::string(number) + "... " + paths[static_cast<std::size_t>(record - 1)], 78))
        << row;
  }
  EXPECT_EQ(ScreenText(1, 25, 1), " ");  // the window's bottom edge is not crossed
}

TEST_F(ScannerTest, DefaultsAreDetectedOnlyByExactNameAndOnlyIntoAnEmptyTable) {
  struct Case {
    const char* home;
    const char* tableUpload;
    const char* tableDownload;
    const char* upload;  // table value and choice expected after the scan
    const char* download;
    const char* uploadChoice;
    const char* downloadChoice;
  } cases[] = {
      {"C:\\BBS\\", "", "", "C:\\BBS\\ULS", "C:\\BBS\\DLS", "C:\\BBS\\ULS", "C:\\BBS\\DLS"},
      {"c:\\bbs\\", "", "", "", "", "", ""},
      {"C:\\BBS\\", "D:\\UP", "D:\\DOWN", "D:\\UP", "D:\\DOWN", "", ""},
      {"C:\\BBS\\", "", "D:\\DOWN", "C:\\BBS\\ULS", "D:\\DOWN", "C:\\BBS\\ULS", ""},
      {"C:\\", "", "", "", "", "", ""},
  };
  Dir("BBS/ULS");
  Dir("BBS/DLS");
  for (const Case& k : cases) {
    Start("");
    DriveTable = DriveTableRecord{};
    DriveTable.UploadPath = k.tableUpload;
    DriveTable.DownloadPath = k.tableDownload;
    UploadChoice.Clear();
    DownloadChoice.Clear();
    HomeDir = k.home;
    ScanDrives("C");
    EXPECT_EQ(DriveTable.UploadPath, k.upload) << k.home << k.tableUpload;
    EXPECT_EQ(DriveTable.DownloadPath, k.download) << k.home << k.tableDownload;
    EXPECT_EQ(UploadChoice, k.uploadChoice) << k.home;
    EXPECT_EQ(DownloadChoice, k.downloadChoice) << k.home;
  }
}

TEST_F(ScannerTest, FinishScanGivesBackTheTransferAreaOfBefore) {
  Dir("ONE");
  Start("");
  std::uint8_t mine[DtaSize] = {};
  DosSetDta(mine);
  ScanDrives("C");
  EXPECT_EQ(DosGetDta(), mine);
}

TEST_F(ScannerTest, LinksBackToADirectoryOnThePathAreOfferedButNotGoneInto) {
  // Links to their own directory and to its parent: each is offered once, under its own name,
  // and the walk does not go into it (it would find the same tree again, down to the path
  // limit, and end the drive there); the directories after them are still offered.
  Dir("LOOP");
  ASSERT_EQ(symlink(".", Host("LOOP/A").c_str()), 0);
  ASSERT_EQ(symlink(".", Host("LOOP/B").c_str()), 0);
  ASSERT_EQ(symlink("..", Host("LOOP/UP").c_str()), 0);
  Dir("ZED/INNER");
  kxtest::MakeDir(tmp / "d/NEXT");
  Start("", ";D=" + Real(tmp / "d"));
  ScanDrives("CD");
  std::vector<std::string> paths = WorkFilePaths();
  std::vector<std::string> c(paths.begin(), std::find(paths.begin(), paths.end(), "D:"));
  std::sort(c.begin(), c.end());
  EXPECT_EQ(c, (std::vector<std::string>{"C:", "C:\\LOOP", "C:\\LOOP\\A", "C:\\LOOP\\B", "C:\\LOOP\\UP",
                                         "C:\\ZED", "C:\\ZED\\INNER"}));
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[paths.size() - 2], "D:");
  EXPECT_EQ(paths.back(), "D:\\NEXT");
}

// A directory the host does not let the scan list (permission denied, which DOS has no notion
// of) is passed over with its subtree; its siblings and the next drive are still offered.
TEST_F(ScannerTest, ADirectoryTheHostRefusesToListIsPassedOver) {
  for (const char* d : {"AAA/INSIDE", "BBB/MORE", "CCC", "DDD"}) Dir(d);
  kxtest::MakeDir(tmp / "d/NEXT");
  // The refused one is the first the host lists, so that the others come after it.
  std::string refused;
  for (const std::string& name : kxtest::HostOrder(Host(""))) {
    if (name.size() == 3) {
      refused = name;
      break;
    }
  }
  ASSERT_FALSE(refused.empty());
  std::vector<std::string> want = {"C:", "D:", "D:\\NEXT"};
  for (const char* d : {"AAA", "BBB", "CCC", "DDD"}) {
    if (d == refused) continue;
    want.push_back(std::string("C:\\") + d);
    if (std::string(d) == "AAA") want.push_back("C:\\AAA\\INSIDE");
    if (std::string(d) == "BBB") want.push_back("C:\\BBB\\MORE");
  }
  std::sort(want.begin(), want.end());
  // The walk runs as a user who may not read it (root reads everything).
  std::string top = Real(tmp.path);
  int status = 0;
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      std::string cmd = "chown -R 65534:65534 '" + top + "' && chmod -R a+rX '" + top + "'";
      if (std::system(cmd.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
    }
    if (chmod(Host(refused).c_str(), 0311) != 0) _exit(121);
    Start("", ";D=" + Real(tmp / "d"));
    ScanDrives("CD");
    std::vector<std::string> got = WorkFilePaths();
    std::sort(got.begin(), got.end());
    _exit(got == want ? 0 : 1);
  }
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " (refused " << refused << ")";
  chmod(Host(refused).c_str(), 0755);
}

TEST_F(ScannerTest, AChildBelowAFullLengthDirectoryCannotBeListedAndEndsTheDrive) {
  // 64 characters after the drive: four names of 13 and one of 12.
  std::string deep = "AAAAAAAA.AAA/BBBBBBBB.BBB/CCCCCCCC.CCC/DDDDDDDD.DDD/EEEEEEEE.EE";
  Dir(deep + "/FFFFFFFF.FFF/GGGGGGGG.GGG");
  kxtest::MakeDir(tmp / "d/NEXT");
  Start("", ";D=" + Real(tmp / "d"));
  std::size_t nodesBefore = DirNodeCount();
  ScanDrives("CD");
  EXPECT_EQ(WorkFilePaths(), (std::vector<std::string>{"C:", "C:\\AAAAAAAA.AAA",
                                                       "C:\\AAAAAAAA.AAA\\BBBBBBBB.BBB", "D:", "D:\\NEXT"}));
  EXPECT_EQ(DirNodeCount() - nodesBefore, 8u);  // the root and one per level listed, D's NEXT
}

// A rebuild in the same session gives back the tree of the scan before it: the heap held
// stays one tree's, however often the table is built.
TEST_F(ScannerTest, AScanGivesBackTheTreeOfTheScanBefore) {
  for (int i = 0; i < 1500; ++i) Dir("D" + std::to_string(i));  // more than one chunk of nodes
  Start("", "");
  ScanDrives("C");
  std::size_t held = DirNodeHeldBytes();
  for (int round = 0; round < 3; ++round) {
    ScanDrives("C");
    EXPECT_EQ(DirNodeHeldBytes(), held) << "after rebuild " << round + 1;
  }
  EXPECT_GT(held, 1500 * sizeof(DirNode));
}
