// The host side of the one-writer lock: errno results on host directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/host/directory_locks.h"
#include "tests/support/support.h"

using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A child holding the directory's lock until it is killed.
pid_t HoldElsewhere(const std::string& dir) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 'x';
    if (write(fds[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  bool held = read(fds[0], &c, 1) == 1;
  close(fds[0]);
  close(fds[1]);
  return held ? pid : -1;
}

}  // namespace

TEST(HostDirectoryLocks, ErrnoResults) {
  TempDir t;
  std::string dir = t / "ZUMK";
  MakeDir(dir);
  WriteFile(t / "FILE", "x");
  std::size_t before = HostLocksHeld();
  struct Case {
    std::string path;
    int result;
    std::size_t held;  // locks held after, above the ones before
  } cases[] = {
      {dir, 0, 1},
      {dir, 0, 1},                 // held already: not taken twice
      {dir + "/.", 0, 1},          // the same directory under another name
      {t / "MISSING", ENOENT, 1},  // nothing held for a missing one
      {t / "FILE", ENOTDIR, 1},    // nor for a file
      {t.path, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LockHostDirectory(c.path), c.result) << c.path;
    EXPECT_EQ(HostLocksHeld(), before + c.held) << c.path;
  }
  UnlockHostDirectories(before + 1);
  EXPECT_EQ(HostLocksHeld(), before + 1);
  UnlockHostDirectories(before);
  EXPECT_EQ(HostLocksHeld(), before);
}

TEST(HostDirectoryLocks, HeldElsewhereIsEwouldblockAndSweepsNothing) {
  TempDir t;
  std::string dir = t / "ZUMK";
  MakeDir(dir);
  std::string left = dir + "/.kx" + std::to_string(DeadPid()) + ".1.tmp";
  WriteFile(left, "left");
  pid_t holder = HoldElsewhere(dir);
  ASSERT_GT(holder, 0);
  std::size_t before = HostLocksHeld();
  EXPECT_EQ(LockHostDirectory(dir), EWOULDBLOCK);
  EXPECT_EQ(HostLocksHeld(), before);
  EXPECT_TRUE(PathExists(left));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Taken once the holder is gone: what the dead writer left goes with it.
  EXPECT_EQ(LockHostDirectory(dir), 0);
  EXPECT_FALSE(PathExists(left));
  UnlockHostDirectories(before);
}
