/*
 * Checks against real host directories that a file begun with DosCreateWhole takes its name only
 * at DosClose, and that RemoveTemporaries clears up after a run cut short. Each test mounts a
 * fresh TempDir as drive C, then compares what the Dos calls report with what the host sees there.
 * PlatformStartUnattended has to come before the first Dos call, since the C: names resolve
 * through that mount.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_files.h"
#include "platform/host/temporaries.h"
#include "platform/runtime/platform_start.h"
#include "tests/support/support.h"
#include "tests/support/unprivileged.h"

using kxtest::ReadFile;
using kxtest::TempDir;

namespace {

void Write(DosFile& f, std::string_view s) {
  std::size_t done = 0;
  ASSERT_EQ(DosWrite(f, s.data(), s.size(), done), 0);
  ASSERT_EQ(done, s.size());
}

}  // namespace

TEST(WholeFiles, TheOldFileStaysUntilTheNewOneIsComplete) {
  TempDir c;
  kxtest::WriteFile(c / "TABLE.TXT", "old contents");
  PlatformStartUnattended("", "C=" + c.path);
  DosFile f;
  ASSERT_EQ(DosCreateWhole(f, "C:\\TABLE.TXT"), 0);
  Write(f, "new");
  EXPECT_EQ(ReadFile(c / "TABLE.TXT"), "old contents");
  EXPECT_EQ(kxtest::ListDir(c.path).size(), 2u);  // the temporary beside it, invisible to DOS
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFile(c / "TABLE.TXT"), "new");
  EXPECT_EQ(kxtest::ListDir(c.path), std::vector<std::string>{"TABLE.TXT"});
}

TEST(WholeFiles, AnEndedProgramLeavesNoTemporaryAndTheOldFile) {
  TempDir c;
  kxtest::WriteFile(c / "TABLE.TXT", "old contents");
  PlatformStartUnattended("", "C=" + c.path);
  DosFile whole, work;
  ASSERT_EQ(DosCreateWhole(whole, "C:\\TABLE.TXT"), 0);
  ASSERT_EQ(DosCreateWorkFile(work, "C:\\WORK.TBL"), 0);
  Write(whole, "half");
  // Both files are still open, as in a program that stops midway. The half-written table and the
  // work file must both go, so TABLE.TXT is the one name left.
  RemoveTemporaries();
  EXPECT_EQ(kxtest::ListDir(c.path), std::vector<std::string>{"TABLE.TXT"});
  EXPECT_EQ(ReadFile(c / "TABLE.TXT"), "old contents");
}

TEST(WholeFiles, ADeletedWorkFileIsForgotten) {
  TempDir c;
  PlatformStartUnattended("", "C=" + c.path);
  DosFile work;
  ASSERT_EQ(DosCreateWorkFile(work, "C:\\WORK.TBL"), 0);
  ASSERT_EQ(DosClose(work), 0);
  ASSERT_EQ(DosDelete("C:\\WORK.TBL"), 0);
  // This file comes from the host, not from DosCreateWorkFile. Had DosDelete left the name
  // remembered, RemoveTemporaries would take a file that is not its own.
  kxtest::WriteFile(c / "WORK.TBL", "someone else's");
  RemoveTemporaries();
  EXPECT_TRUE(kxtest::PathExists(c / "WORK.TBL"));
}

TEST(WholeFiles, ReadOnlyTargetsAndDanglingLinksAreRefused) {
  if (kxtest::RerunUnprivileged()) return;  // root may write read-only files
  TempDir c, outside;
  ASSERT_EQ(symlink((outside.path + "/ESCAPED").c_str(), (c / "LINK.TXT").c_str()), 0);
  PlatformStartUnattended("", "C=" + c.path);
  DosFile f;
  // The link's target does not exist, so a create that followed it would make ESCAPED outside the
  // drive.
  EXPECT_EQ(DosCreate(f, "C:\\LINK.TXT"), DosErrAccessDenied);
  // A whole-file write replaces the link itself and never writes through it.
  ASSERT_EQ(DosCreateWhole(f, "C:\\LINK.TXT"), 0);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_FALSE(kxtest::PathExists(outside / "ESCAPED"));
  EXPECT_EQ(DosCreateWhole(f, "C:\\NODIR\\X.TXT"), DosErrPathNotFound);
  kxtest::WriteFile(c / "RO.TXT", "keep");
  chmod((c / "RO.TXT").c_str(), 0444);
  EXPECT_EQ(DosCreateWhole(f, "C:\\RO.TXT"), DosErrAccessDenied);
}
