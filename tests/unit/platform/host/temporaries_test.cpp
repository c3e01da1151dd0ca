// The program's temporaries on the host: their names, the registry an early end empties, and
// what CreateTemporary refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/temporaries.h"
#include "tests/support/support.h"

using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

TEST(HostTemporaries, NamesCarryThisProcessAndTheTag) {
  EXPECT_EQ(TemporaryPath("/d", "copy"), "/d/.kx" + std::to_string(getpid()) + ".copy.tmp");
}

TEST(HostTemporaries, CreatedOnesGoAtAnEarlyEndForgottenOnesStay) {
  TempDir t;
  std::string kept = TemporaryPath(t.path, "kept"), gone = TemporaryPath(t.path, "gone");
  std::string noted = t / "noted";
  int a = CreateTemporary(kept, 0600), b = CreateTemporary(gone, 0600);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  close(a);
  close(b);
  WriteFile(noted, "a tool's own file");
  RegisterTemporary(noted);
  ForgetTemporary(kept);
  RemoveTemporaries();
  EXPECT_TRUE(PathExists(kept));
  EXPECT_FALSE(PathExists(gone));
  EXPECT_FALSE(PathExists(noted));
  // The registry is empty now: a second early end removes nothing more.
  WriteFile(gone, "new");
  RemoveTemporaries();
  EXPECT_TRUE(PathExists(gone));
}

TEST(HostTemporaries, CreateNeverOpensWhatIsThere) {
  TempDir t;
  WriteFile(t / "target", "keep");
  std::string file = TemporaryPath(t.path, "file"), link = TemporaryPath(t.path, "link");
  WriteFile(file, "theirs");
  ASSERT_EQ(symlink((t / "target").c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    errno = 0;
    EXPECT_EQ(CreateTemporary(path, 0600), -1) << path;
    EXPECT_EQ(errno, EEXIST) << path;
  }
  // Refused ones are not noted: an early end leaves them.
  RemoveTemporaries();
  EXPECT_EQ(ReadFile(file), "theirs");
  EXPECT_EQ(ReadFile(t / "target"), "keep");
  struct stat st {};
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
}
