// Directory searches: order, "." and "..", attribute masks, wildcards, transfer areas.
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_time.h"
#include "tests/unit/platform/dos/dos_fixture.h"

using kxtest::MakeDir;
using kxtest::WriteFile;

namespace {

// The DOS names of a host directory in the host's own order.
std::vector<std::string> HostOrder(const std::string& dir) {
  // Builds the expected listing independently of the search code. "." and ".." drop out because
  // they have no DOS name, and a link to nowhere because stat follows it and fails. Directories
  // get a trailing "/", the mark that Find uses too.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = DosNameOfHost(e->d_name);
    struct stat st {};
    if (n.empty() || stat((dir + "/" + e->d_name).c_str(), &st) != 0) continue;
    names.push_back(n + (S_ISDIR(st.st_mode) ? "/" : ""));
  }
  closedir(d);
  return names;
}

}  // namespace

// The results are compared unsorted, so a search that reordered entries would fail. The root shows
// no dot entries, while SUB shows them first, with a full path and with a relative one alike.
TEST_F(DosTest, ListingsComeInHostOrderWithDotsOnlyBelowTheRoot) {
  for (const char* n : {"zeta.txt", "Alpha", "mid.dat", "b"}) WriteFile(Host(n), "x");
  MakeDir(Host("sub/inner"));
  WriteFile(Host("sub/one.txt"), "1");
  EXPECT_EQ(Find("C:\\*.*", DosAttrDirectory), HostOrder(root));

  std::vector<std::string> sub = {"./", "../"};
  for (const std::string& n : HostOrder(Host("sub"))) sub.push_back(n);
  EXPECT_EQ(Find("C:\\SUB\\*.*", DosAttrDirectory), sub);
  ASSERT_EQ(DosChDir("SUB"), 0);
  EXPECT_EQ(Find("*.*", DosAttrDirectory), sub);
}

// Plain files are found with a mask of 0, and directories only when the mask asks for them. The
// read-only and archive bits add nothing, and a mask of just the volume bit finds no entry.
TEST_F(DosTest, AttributeMaskChoosesDirectories) {
  MakeDir(Host("sub/dir"));
  WriteFile(Host("sub/file.txt"), "f");
  EXPECT_EQ(Find("SUB\\*.*", 0), std::vector<std::string>{"FILE.TXT"});
  EXPECT_EQ(Find("SUB\\*.*", DosAttrReadOnly | DosAttrArchive), std::vector<std::string>{"FILE.TXT"});
  // The four are ".", "..", DIR and FILE.TXT.
  EXPECT_EQ(Find("SUB\\*.*", DosAttrAny).size(), 4u);
  int err = 0;
  EXPECT_TRUE(Find("SUB\\*.*", DosAttrVolume, &err).empty());
  EXPECT_EQ(err, DosErrNoMoreFiles);
  // A directory looked for by name is there for a search that takes directories.
  EXPECT_EQ(Find("SUB", DosAttrAny), std::vector<std::string>{"SUB/"});
  EXPECT_TRUE(Find("SUB", 0, &err).empty());
  EXPECT_EQ(err, DosErrNoMoreFiles);
}

TEST_F(DosTest, EntryFieldsAndAttributes) {
  WriteFile(Host("data.bin"), std::string(1234, 'd'));
  MakeDir(Host("dir"));
  std::uint8_t dta[DtaSize];
  // Fills the area with a non-zero byte, so the terminator checked after the name must have been
  // written by the search. DATA.BIN is 8 characters long, which puts it at offset 8.
  std::memset(dta, 0xAA, sizeof dta);
  DosSetDta(dta);
  ASSERT_EQ(DosFindFirst("DATA.BIN", 0), 0);
  EXPECT_EQ(DtaEntryName(dta), "DATA.BIN");
  EXPECT_EQ(dta[DtaName + 8], 0);
  EXPECT_EQ(DtaEntryAttr(dta), DosAttrArchive);
  EXPECT_EQ(DtaEntrySize(dta), 1234u);
  struct stat st {};
  ASSERT_EQ(stat(Host("data.bin").c_str(), &st), 0);
  EXPECT_EQ(DtaEntryStamp(dta), DosStampFromTime(st.st_mtime));
  EXPECT_EQ(DosFindNext(), DosErrNoMoreFiles);
  ASSERT_EQ(DosFindFirst("DIR", DosAttrDirectory), 0);
  EXPECT_EQ(DtaEntryAttr(dta), DosAttrDirectory);
  EXPECT_EQ(DtaEntrySize(dta), 0u);
}

// The names are sorted because the host's order is not fixed. "*.T?" finds X.T since '?' may stand
// for nothing, but not the three-letter TXT. "readme." with its bare dot finds the name that has
// no extension.
TEST_F(DosTest, WildcardSearches) {
  for (const char* n : {"a.txt", "ab.txt", "abc.doc", "readme", "x.t"}) WriteFile(Host(n), "");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {"*.*", {"A.TXT", "AB.TXT", "ABC.DOC", "README", "X.T"}},
      {"*", {"README"}},
      {"*.TXT", {"A.TXT", "AB.TXT"}},
      {"?.*", {"A.TXT", "X.T"}},
      {"A?.txt", {"A.TXT", "AB.TXT"}},
      {"*.T?", {"X.T"}},
      {"readme.", {"README"}},
      {"ABC.DOC", {"ABC.DOC"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = Find(c.pattern, 0);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.names) << c.pattern;
  }
}

// A parent that is missing or is a file gives "path not found", while a good directory without a
// match gives "no more files".
TEST_F(DosTest, SearchFailures) {
  WriteFile(Host("file.txt"), "");
  int err = 0;
  Find("NOSUCH\\*.*", DosAttrDirectory, &err);
  EXPECT_EQ(err, DosErrPathNotFound);
  Find("FILE.TXT\\*.*", DosAttrDirectory, &err);
  EXPECT_EQ(err, DosErrPathNotFound);
  Find("*.ZIP", DosAttrAny, &err);
  EXPECT_EQ(err, DosErrNoMoreFiles);
  Find("Q:\\*.*", DosAttrAny, &err);
  EXPECT_EQ(err, DosErrInvalidDrive);

  std::uint8_t dta[DtaSize] = {};
  DosSetDta(dta);
  EXPECT_EQ(DosFindNext(), DosErrNoMoreFiles);  // nothing was started here
  WriteFile(Host("two.txt"), "");
  ASSERT_EQ(DosFindFirst("*.TXT", 0), 0);
  // Both .txt files match, so one entry was still to come. The error shows that the search is
  // found through the bytes before DtaAttr and not just by the area's address.
  std::memset(dta, 0, DtaAttr);  // the search state wiped
  EXPECT_EQ(DosFindNext(), DosErrNoMoreFiles);
}

// Links are followed: link.txt appears as a file and linkdir as a directory. Names that do not fit
// 8.3 and a link without a target are left out of the listing, and opening the latter gives "file
// not found".
TEST_F(DosTest, InvisibleEntriesAndSymlinks) {
  WriteFile(Host("long file name.txt"), "");
  WriteFile(Host("toolongname.txt"), "");
  WriteFile(Host("target.txt"), "t");
  MakeDir(Host("realdir"));
  ASSERT_EQ(symlink("target.txt", Host("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("realdir", Host("linkdir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Host("dangling").c_str()), 0);
  std::vector<std::string> got = Find("*.*", DosAttrDirectory);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"LINK.TXT", "LINKDIR/", "REALDIR/", "TARGET.TXT"}));
  DosFile f;
  EXPECT_EQ(DosOpen(f, "DANGLING", DosAccess::Read), DosErrFileNotFound);
}

// Files added or removed between two searches show up at once, so no listing may be kept from one
// DosFindFirst to the next.
TEST_F(DosTest, EveryFindFirstReadsTheDirectoryAgain) {
  WriteFile(Host("one.txt"), "");
  EXPECT_EQ(Find("*.*", 0).size(), 1u);
  WriteFile(Host("two.txt"), "");
  EXPECT_EQ(Find("*.*", 0).size(), 2u);
  unlink(Host("one.txt").c_str());
  EXPECT_EQ(Find("*.*", 0), std::vector<std::string>{"TWO.TXT"});
}

// DosFindNext goes on with the search of whichever area is set at that moment. The outer loop
// therefore sets its own area again after the inner search; without that it would continue the
// finished inner one.
TEST_F(DosTest, SearchesOnDifferentTransferAreasAreIndependent) {
  for (const char* n : {"a1", "a2", "a3"}) WriteFile(Host(n), "");
  MakeDir(Host("sub"));
  for (const char* n : {"b1", "b2"}) WriteFile(Host("sub/" + std::string(n)), "");
  std::uint8_t outer[DtaSize], inner[DtaSize];
  std::vector<std::string> seen;
  DosSetDta(outer);
  ASSERT_EQ(DosFindFirst("A?", 0), 0);
  do {
    seen.push_back(DtaEntryName(outer));
    DosSetDta(inner);
    ASSERT_EQ(DosFindFirst("SUB\\B?", 0), 0);
    // Starts at 1 because DosFindFirst has already delivered the first of the two entries.
    int n = 1;
    while (DosFindNext() == 0) ++n;
    EXPECT_EQ(n, 2);
    DosSetDta(outer);
  } while (DosFindNext() == 0);
  EXPECT_EQ(seen.size(), 3u);

  // A new search on the same area ends the one before.
  ASSERT_EQ(DosFindFirst("A?", 0), 0);
  ASSERT_EQ(DosFindFirst("SUB\\B?", 0), 0);
  // Gives the second name from SUB and then the end. Had the earlier search survived, more of the
  // A names would follow.
  EXPECT_EQ(DosFindNext(), 0);
  EXPECT_EQ(DosFindNext(), DosErrNoMoreFiles);
}

// Each search has a second entry still to come, so it stays unfinished. 40 of them are more than
// are kept at once: the first has lost its place and ends early, while the newest still goes on.
TEST_F(DosTest, ManyUnfinishedSearchesGiveUpTheOldest) {
  for (const char* n : {"a", "b"}) WriteFile(Host(n), "");
  std::vector<std::array<std::uint8_t, DtaSize>> areas(40);
  for (auto& a : areas) {
    DosSetDta(a.data());
    ASSERT_EQ(DosFindFirst("*.*", 0), 0);
  }
  DosSetDta(areas.front().data());
  EXPECT_EQ(DosFindNext(), DosErrNoMoreFiles);
  DosSetDta(areas.back().data());
  EXPECT_EQ(DosFindNext(), 0);
  // Ends the searches before the areas they belong to go out of scope; the call is also made for
  // the area whose search was already given up.
  for (auto& a : areas) DosFindClose(a.data());
}

// Enough entries to show any that are lost or repeated while the directory is read piece by piece.
// The name with blanks has no DOS form and must not be counted.
TEST_F(DosTest, LargeDirectoryStreamsEveryEntry) {
  MakeDir(Host("big"));
  for (int i = 0; i < 10000; ++i) WriteFile(Host("big/F" + std::to_string(i) + ".DAT"), "");
  WriteFile(Host("big/not a dos name"), "");
  std::uint8_t dta[DtaSize];
  DosSetDta(dta);
  int n = 0;
  for (int e = DosFindFirst("BIG\\*.DAT", 0); e == 0; e = DosFindNext()) ++n;
  EXPECT_EQ(n, 10000);
}

// The device turns up in a search although no such entry is on the host, but its directory has to
// exist, as it must for opening NUL.
TEST_F(DosTest, NulIsFoundInAnExistingDirectory) {
  MakeDir(Host("sub"));
  EXPECT_EQ(Find("SUB\\NUL", DosAttrAny), std::vector<std::string>{"NUL"});
  int err = 0;
  Find("NOSUCH\\NUL", DosAttrAny, &err);
  EXPECT_EQ(err, DosErrPathNotFound);
}
