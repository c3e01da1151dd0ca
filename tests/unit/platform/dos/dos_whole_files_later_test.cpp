// Files closed without waiting for the disk (DosCloseLater): synced and put in place while the
// program goes on, all of them whole and under their names once the step's end has waited.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/dos/dos_files.h"
#include "platform/runtime/platform_start.h"
#include "tests/support/support.h"

using kxtest::ReadFile;
using kxtest::TempDir;

namespace {

void WriteWhole(std::string_view path, std::string_view s, int expectClose = 0) {
  DosFile f;
  ASSERT_EQ(DosCreateWhole(f, path), 0) << path;
  std::size_t done = 0;
  ASSERT_EQ(DosWrite(f, s.data(), s.size(), done), 0);
  ASSERT_EQ(done, s.size());
  EXPECT_EQ(DosCloseLater(f), expectClose) << path;
}

}  // namespace

// Several files in two directories, one of them over an old file and one written twice: a look
// at a name before the end reads what was written, and the end leaves every file in place and
// no temporary.
TEST(WholeFilesLater, InPlaceAtTheStepsEnd) {
  TempDir c;
  kxtest::MakeDir(c / "DOCS");
  kxtest::WriteFile(c / "DOCS/OLD.TXT", "old contents");
  PlatformStartUnattended("", "C=" + c.path);
  WriteWhole("C:\\A.DAT", std::string(100000, 'a'));
  WriteWhole("C:\\DOCS\\OLD.TXT", "new contents");
  WriteWhole("C:\\B.DAT", "first");
  WriteWhole("C:\\B.DAT", "second");
  DosFile look;
  ASSERT_EQ(DosOpen(look, "C:\\DOCS\\OLD.TXT", DosAccess::Read), 0);
  char got[32] = {};
  std::size_t done = 0;
  ASSERT_EQ(DosRead(look, got, sizeof got, done), 0);
  EXPECT_EQ(std::string(got, done), "new contents");
  ASSERT_EQ(DosClose(look), 0);
  ASSERT_EQ(DosCommitDirectories(), 0);
  EXPECT_EQ(ReadFile(c / "A.DAT"), std::string(100000, 'a'));
  EXPECT_EQ(ReadFile(c / "B.DAT"), "second");
  EXPECT_EQ(ReadFile(c / "DOCS/OLD.TXT"), "new contents");
  EXPECT_EQ(kxtest::ListDir(c.path), (std::vector<std::string>{"A.DAT", "B.DAT", "DOCS"}));
  EXPECT_EQ(kxtest::ListDir(c / "DOCS"), std::vector<std::string>{"OLD.TXT"});
  EXPECT_EQ(DosFinishWrites(), 0);  // nothing is left to wait for
}

// One file that cannot take its name (a directory with something in it took the name after
// the file was begun): the end gives its error, the one before and the one after it are whole
// and in place, and its temporary is gone. The next end has nothing more to say.
TEST(WholeFilesLater, AFailedOneIsTheStepsErrorAndTheOthersAreWhole) {
  TempDir c;
  PlatformStartUnattended("", "C=" + c.path);
  WriteWhole("C:\\FIRST.TXT", "first");
  DosFile f;
  ASSERT_EQ(DosCreateWhole(f, "C:\\TAKEN.TXT"), 0);
  std::size_t done = 0;
  ASSERT_EQ(DosWrite(f, "lost", 4, done), 0);
  kxtest::MakeDir(c / "TAKEN.TXT");
  kxtest::WriteFile(c / "TAKEN.TXT/INSIDE", "in the way");
  EXPECT_EQ(DosCloseLater(f), 0);
  WriteWhole("C:\\LAST.TXT", "last");
  EXPECT_EQ(DosCommitDirectories(), DosErrAccessDenied);
  EXPECT_EQ(ReadFile(c / "FIRST.TXT"), "first");
  EXPECT_EQ(ReadFile(c / "LAST.TXT"), "last");
  EXPECT_EQ(ReadFile(c / "TAKEN.TXT/INSIDE"), "in the way");
  EXPECT_EQ(kxtest::ListDir(c.path), (std::vector<std::string>{"FIRST.TXT", "LAST.TXT", "TAKEN.TXT"}));
  EXPECT_EQ(DosCommitDirectories(), 0);
}
