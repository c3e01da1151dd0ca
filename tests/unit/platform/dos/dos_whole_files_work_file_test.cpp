// A work file whose name a whole-file write then takes (the drive table's work file and the
// table itself share the name KXDRIVE.TBL when the build runs in SUPP): once the finished file
// is in place, an early end must not remove it as if it were still the work file.
#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "platform/host/temporaries.h"
#include "platform/runtime/platform_start.h"
#include "tests/support/support.h"

TEST(WorkFileReplaced, TheFinishedFileUnderItsNameStays) {
  kxtest::TempDir c;
  PlatformStartUnattended("", "C=" + c.path);
  DosFile work, whole;
  ASSERT_EQ(DosCreateWorkFile(work, "C:\\KXDRIVE.TBL"), 0);
  ASSERT_EQ(DosClose(work), 0);
  ASSERT_EQ(DosCreateWhole(whole, "C:\\KXDRIVE.TBL"), 0);
  std::size_t done = 0;
  ASSERT_EQ(DosWrite(whole, "table", 5, done), 0);
  ASSERT_EQ(DosClose(whole), 0);
  RemoveTemporaries();
  ASSERT_TRUE(kxtest::PathExists(c / "KXDRIVE.TBL"));
  EXPECT_EQ(kxtest::ReadFile(c / "KXDRIVE.TBL"), "table");
}
