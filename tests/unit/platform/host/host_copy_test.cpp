// The host copy between descriptors, as the tools use it: counts and errno results.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/host_copy.h"
#include "tests/support/support.h"

using kxtest::Noise;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

// Closes whatever was opened, even when a failed ASSERT or a skip leaves the test early. The value
// -1 marks an end that was never opened.
struct Ends {
  int from = -1, to = -1;
  ~Ends() {
    if (from >= 0) close(from);
    if (to >= 0) close(to);
  }
};

}  // namespace

TEST(HostCopy, RunsAndTheRestMoveTheBytesAndTheCounts) {
  TempDir t;
  // 3 MiB and 17 bytes, 3145745 in all, so the size is no round multiple of a block.
  std::string data = Noise((std::size_t{3} << 20) + 17, 5);
  WriteFile(t / "in", data);
  Ends e;
  e.from = open((t / "in").c_str(), O_RDONLY);
  e.to = open((t / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(e.from, 0);
  ASSERT_GE(e.to, 0);
  std::size_t got = 0, put = 0;
  ASSERT_TRUE(HostCopyRun(e.from, e.to, 1000, got, put));
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(put, 1000u);
  // Goes on from the file offsets the first run left: after 1000 bytes, 3144745 remain. Starting
  // over would spoil the comparison.
  ASSERT_TRUE(HostCopyRest(e.from, e.to));
  EXPECT_EQ(ReadFile(t / "out"), data);
  // At the end: nothing more, and no error.
  ASSERT_TRUE(HostCopyRun(e.from, e.to, 1000, got, put));
  // Both counts held 1000 before this call, so they are set anew each time and not added to.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(put, 0u);
}

TEST(HostCopy, AFullDeviceIsEnospcWithWhatWasRead) {
  TempDir t;
  WriteFile(t / "in", Noise(4096, 1));
  Ends e;
  e.from = open((t / "in").c_str(), O_RDONLY);
  e.to = open("/dev/full", O_WRONLY);
  if (e.to < 0) GTEST_SKIP() << "no /dev/full";
  std::size_t got = 0, put = 0;
  // Cleared first so that an error left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_FALSE(HostCopyRun(e.from, e.to, 4096, got, put));
  EXPECT_EQ(errno, ENOSPC);
  // The bytes were read before the write failed, so the two counts differ and the input offset has
  // moved on.
  EXPECT_EQ(got, 4096u);
  EXPECT_EQ(put, 0u);
}

TEST(HostCopy, ReadAndDropCountsUpToTheEnd) {
  TempDir t;
  WriteFile(t / "in", Noise(5000, 2));
  Ends e;
  e.from = open((t / "in").c_str(), O_RDONLY);
  ASSERT_GE(e.from, 0);
  std::size_t got = 0;
  ASSERT_TRUE(HostReadAndDrop(e.from, 3000, got));
  EXPECT_EQ(got, 3000u);
  ASSERT_TRUE(HostReadAndDrop(e.from, 3000, got));
  // Of 5000 bytes, 3000 went in the first call. The count is for this call alone, and a short one
  // is still a success.
  EXPECT_EQ(got, 2000u);
  // A descriptor open for writing only cannot be read.
  e.to = open((t / "in").c_str(), O_WRONLY);
  errno = 0;
  EXPECT_FALSE(HostReadAndDrop(e.to, 10, got));
  EXPECT_EQ(errno, EBADF);
}
