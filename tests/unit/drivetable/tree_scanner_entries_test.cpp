// Searches and the scan over a tree like a board's file areas (directories of ten files), with
// the entries DOS hides or shows through links: every delivered entry, and every record and
// log line of the scan, against what the host itself says about the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <tuple>

#include "drivetable/tree_scanner.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_time.h"
#include "tests/unit/drivetable/drive_fixture.h"

using kxtest::HostOrder;
using kxtest::ScreenText;

namespace {

struct Entry {
  std::string name;
  int attr = 0;
  std::uint32_t stamp = 0, size = 0;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.name << " attr " << e.attr << " stamp " << e.stamp << " size " << e.size;
}

std::uint32_t StampOf(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 ? DosStampFromTime(static_cast<long long>(st.st_mtime)) : 0;
}

class ScanEntries : public DriveTest {
 protected:
  long long clock = 400000000;  // 1982: each entry made gets its own time, two seconds apart

  void Stamp(const std::string& rel) {
    clock += 2;
    timespec ts[2] = {{clock, 0}, {clock, 0}};
    utimensat(AT_FDCWD, Host(rel).c_str(), ts, 0);
  }
  void File(const std::string& rel, std::size_t size) {
    kxtest::WriteFile(Host(rel), std::string(size, 'f'));
    Stamp(rel);
  }
  // 30 directories on the root with 5 below each, all with ten files of different sizes, and
  // the entries of other kinds in T000 and T002.
  void MakeTree() {
    for (int t = 0; t < 30; ++t) {
      char top[16];
      std::snprintf(top, sizeof top, "T%03d", t);
      std::vector<std::string> dirs = {top};
      for (int s = 0; s < 5; ++s) dirs.push_back(std::string(top) + "/S00" + std::to_string(s) + ".DIR");
      for (const std::string& d : dirs) {
        Dir(d);
        for (int f = 0; f < 10; ++f)
          File(d + "/F00" + std::to_string(f) + ".TXT",
               static_cast<std::size_t>(f) * 7 + static_cast<std::size_t>(t));
      }
    }
    Dir("T000/lower");  // found by its DOS name, not its host spelling
    File("T000/lower/a.txt", 3);
    ASSERT_EQ(symlink("../T001/S002.DIR", Host("T000/LINK").c_str()), 0);  // a directory elsewhere
    ASSERT_EQ(symlink("F003.TXT", Host("T000/FLINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("NOWHERE.TXT", Host("T000/DEAD.TXT").c_str()), 0);  // dangling: not seen
    mkfifo(Host("T000/PIPE.P").c_str(), 0644);                            // neither file nor directory
    File("T000/Long Name.txt", 1);                                        // no 8.3 name
    File("T000/TWO.DOT.S", 1);
    chmod(Host("T002/F009.TXT").c_str(), 0444);  // read-only for all but the superuser
    for (int t = 29; t >= 0; --t) {
      char top[16];
      std::snprintf(top, sizeof top, "T%03d", t);
      for (int s = 0; s < 5; ++s) Stamp(std::string(top) + "/S00" + std::to_string(s) + ".DIR");
      Stamp(top);
    }
    Stamp("T000/lower");
  }

  // What a search should deliver, from the host's own listing of the directory.
  std::vector<Entry> Expected(const std::string& hostDir, const std::string& parentHost, bool root,
                              const std::string& pattern, std::uint8_t mask) const {
    std::vector<Entry> out;
    if (!root && (mask & DosAttrDirectory)) {
      if (DosWildcardMatch(pattern, ".")) out.push_back({".", DosAttrDirectory, StampOf(hostDir), 0});
      if (DosWildcardMatch(pattern, "..")) out.push_back({"..", DosAttrDirectory, StampOf(parentHost), 0});
    }
    for (const std::string& host : HostOrder(hostDir)) {
      if (host == "." || host == "..") continue;
      std::string name = DosNameOfHost(host);
      if (name.empty() || !DosWildcardMatch(pattern, name)) continue;
      std::string path = hostDir + "/" + host;
      struct stat st {};
      if (stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
      bool dir = S_ISDIR(st.st_mode);
      if (dir && !(mask & DosAttrDirectory)) continue;
      int attr =
          (dir ? DosAttrDirectory : DosAttrArchive) | (access(path.c_str(), W_OK) != 0 ? DosAttrReadOnly : 0);
      out.push_back({name, attr, DosStampFromTime(static_cast<long long>(st.st_mtime)),
                     dir ? 0u : static_cast<std::uint32_t>(st.st_size)});
    }
    return out;
  }

  static std::vector<Entry> Search(const std::string& pattern, std::uint8_t mask) {
    std::uint8_t dta[DtaSize] = {};
    DosSetDta(dta);
    std::vector<Entry> out;
    for (int e = DosFindFirst(pattern, mask); e == 0; e = DosFindNext()) {
      out.push_back({DtaEntryName(dta), DtaEntryAttr(dta), DtaEntryStamp(dta), DtaEntrySize(dta)});
    }
    DosFindClose(dta);
    DosSetDta(nullptr);
    return out;
  }

  // A walk's search: the entries delivered, and whether find first would have found any.
  static std::vector<Entry> SubdirectorySearch(const std::string& pattern, bool& listed, int& err) {
    std::uint8_t dta[DtaSize] = {};
    DosSetDta(dta);
    std::vector<Entry> out;
    err = DosFindFirstSubdirectory(pattern, listed);
    for (int e = err; e == 0; e = DosFindNext()) {
      out.push_back({DtaEntryName(dta), DtaEntryAttr(dta), DtaEntryStamp(dta), DtaEntrySize(dta)});
    }
    DosFindClose(dta);
    DosSetDta(nullptr);
    return out;
  }

  // DOS path below C:\ (empty for the root) to host directory, in the scan's order.
  void Walk(const std::string& dos, const std::string& host,
            std::vector<std::pair<std::string, std::string>>& dirs) const {
    dirs.emplace_back(dos, host);
    for (const Entry& e : Expected(host, "", dos.empty(), "*.*", DosAttrDirectory)) {
      if (e.attr != DosAttrDirectory || e.name == "." || e.name == "..") continue;
      std::string childHost = host + "/" + e.name;
      if (access(childHost.c_str(), F_OK) != 0) {  // spelt otherwise on the host
        for (const std::string& n : HostOrder(host)) {
          if (DosNameOfHost(n) == e.name) childHost = host + "/" + n;
        }
      }
      Walk(dos + "\\" + e.name, childHost, dirs);
    }
  }
};

TEST_F(ScanEntries, SearchesDeliverWhatTheHostShows) {
  MakeTree();
  Start("");
  std::vector<std::pair<std::string, std::string>> dirs;
  Walk("", c, dirs);
  ASSERT_EQ(dirs.size(), 1u + 30u * 6u + 2u);  // the root, the tree, LOWER and LINK
  for (const auto& [dos, host] : dirs) {
    std::size_t cut = dos.rfind('\\');
    std::string parentHost = c;
    if (cut != std::string::npos && cut > 0) {
      for (const auto& [d, h] : dirs) {
        if (d == dos.substr(0, cut)) parentHost = h;
      }
    }
    for (const char* pattern : {"*.*", "F00?.TXT", "*.DIR", "F003.TXT"}) {
      for (std::uint8_t mask : {std::uint8_t{0}, std::uint8_t{DosAttrDirectory}}) {
        std::vector<Entry> want = Expected(host, parentHost, dos.empty(), pattern, mask);
        EXPECT_EQ(Search("C:" + dos + "\\" + pattern, mask), want)
            << dos << "\\" << pattern << " mask " << int(mask);
      }
    }
  }
  // The link shows its target's entries but its DOS parent's "..".
  std::vector<Entry> link = Search("C:\\T000\\LINK\\*.*", DosAttrDirectory);
  ASSERT_GE(link.size(), 2u);
  EXPECT_EQ(link[1].stamp, StampOf(Host("T000")));
  EXPECT_NE(StampOf(Host("T000")), StampOf(Host("T001")));
}

// The walk's search gives the subdirectories find first gives, in the same order, with the same
// attributes, and fails exactly where find first fails.
TEST_F(ScanEntries, SubdirectorySearchesDeliverTheDirectoriesOfFindFirst) {
  MakeTree();
  Start("");
  std::vector<std::pair<std::string, std::string>> dirs;
  Walk("", c, dirs);
  for (const auto& [dos, host] : dirs) {
    for (const char* pattern : {"*.*", "F00?.TXT", "*.DIR", "S001.DIR", "NUL"}) {
      std::string full = "C:" + dos + "\\" + pattern;
      std::uint8_t dta[DtaSize] = {};
      DosSetDta(dta);
      bool found = DosFindFirst(full, DosAttrDirectory) == 0;
      DosFindClose(dta);
      std::vector<Entry> want;
      for (const Entry& e : Search(full, DosAttrDirectory)) {
        if ((e.attr & DosAttrDirectory) && e.name != "." && e.name != "..")
          want.push_back({e.name, e.attr, 0, 0});
      }
      bool listed = false;
      int err = -1;
      EXPECT_EQ(SubdirectorySearch(full, listed, err), want) << full;
      EXPECT_EQ(listed, found) << full;
      EXPECT_EQ(err, want.empty() ? DosErrNoMoreFiles : 0) << full;
    }
  }
}

TEST_F(ScanEntries, SubdirectorySearchOfASingleEntry) {
  struct Case {
    const char* what;
    void (*make)(const std::string& dir);
    bool listed;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, false, {}},
      {"a file", [](const std::string& d) { kxtest::WriteFile(d + "/A.TXT", "a"); }, true, {}},
      {"a link to a file",
       [](const std::string& d) {
         kxtest::WriteFile(d + "/../OUT.TXT", "o");
         ASSERT_EQ(symlink("../OUT.TXT", (d + "/L.TXT").c_str()), 0);
       },
       true,
       {}},
      {"a dangling link",
       [](const std::string& d) { ASSERT_EQ(symlink("NOWHERE", (d + "/L").c_str()), 0); },
       false,
       {}},
      {"a pipe", [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/P").c_str(), 0644), 0); }, false, {}},
      {"a file with no 8.3 name",
       [](const std::string& d) { kxtest::WriteFile(d + "/a long name", ""); },
       false,
       {}},
      {"a directory",
       [](const std::string& d) { kxtest::MakeDir(d + "/sub"); },
       true,
       {{"SUB", DosAttrDirectory, 0, 0}}},
      {"a link to a directory",
       [](const std::string& d) {
         kxtest::MakeDir(d + "/../OUTDIR");
         ASSERT_EQ(symlink("../OUTDIR", (d + "/LD").c_str()), 0);
       },
       true,
       {{"LD", DosAttrDirectory, 0, 0}}},
  };
  for (const Case& k : cases) {
    std::string drive = Real(tmp / "case") + "/" + std::to_string(&k - cases) + "/d";
    kxtest::MakeDir(drive);
    k.make(drive);
    Start("", ";D=" + drive);
    bool listed = !k.listed;
    int err = -1;
    EXPECT_EQ(SubdirectorySearch("D:\\*.*", listed, err), k.entries) << k.what;
    EXPECT_EQ(listed, k.listed) << k.what;
    EXPECT_EQ(err, k.entries.empty() ? DosErrNoMoreFiles : 0) << k.what;
    // Below the root "." and ".." make every listing succeed.
    if (k.entries.empty()) continue;
    SubdirectorySearch("D:\\" + k.entries[0].name + "\\*.*", listed, err);
    EXPECT_TRUE(listed) << k.what;
    EXPECT_EQ(err, DosErrNoMoreFiles) << k.what;
  }
  bool listed = true;
  int err = 0;
  EXPECT_TRUE(SubdirectorySearch("C:\\NOSUCH\\*.*", listed, err).empty());
  EXPECT_FALSE(listed);
  EXPECT_EQ(err, DosErrPathNotFound);
}

TEST_F(ScanEntries, ScanRecordsAndLogWhatTheHostShows) {
  MakeTree();
  Start("");
  std::vector<std::pair<std::string, std::string>> dirs;
  Walk("", c, dirs);
  std::vector<std::string> expected;
  for (const auto& [dos, host] : dirs) {
    std::string path = "C:" + dos;
    if (path.size() <= 32) expected.push_back(path);
  }
  ConsoleWindow(2, 2, 79, 24);
  ConsoleClearWindow();
  ConsoleGotoXY(1, 2);
  StartScan();
  ScanDrive("C:");
  FinishScan();
  EXPECT_EQ(WorkFilePaths(), expected);
  for (const auto& r : WorkFile()) EXPECT_EQ(r.second, 0) << r.first;
  EXPECT_EQ(FoundCount, static_cast<std::int32_t>(expected.size()));
  // The window's 23 rows hold the last 23 lines, the newest at the bottom.
  std::size_t n = expected.size();
  ASSERT_GT(n, 23u);
  for (int row = 2; row <= 24; ++row) {
    std::size_t record = n - static_cast<std::size_t>(24 - row);  // from 1
    char number[16];
    std::snprintf(number, sizeof number, "%4zu", record);
    std::string line = std::string(number) + "... " + expected[record - 1];
    line.resize(78, ' ');
    EXPECT_EQ(ScreenText(2, row, 78), line) << row;
  }
}

}  // namespace
