// The host side of the one-writer lock: errno results on host directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>

#include "platform/host/directory_locks.h"
#include "tests/support/support.h"

using kxtest::DeadPid;
using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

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

namespace {

// Runs body in a child process as a user who owns nothing here (root drops to nobody, whose
// own directories the test hands over): its exit code, 0 for all well.
int AsAnotherUser(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(120);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A directory the user may write in but not list (0311) is locked all the same, through a lock
// file in it that goes when the lock is let go; one the user may neither list nor write in
// cannot be locked at all, which the caller hears as an errno (and then writes nothing).
TEST(HostDirectoryLocks, ADirectoryThatCannotBeListedIsLockedThroughAFile) {
  char base[] = "/tmp/kxlock.XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string top = base, dir = top + "/ZUMK", shut = top + "/SHUT";
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  for (const std::string& d : {dir, shut}) {
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(chmod(dir.c_str(), 0311), 0);
  ASSERT_EQ(chmod(shut.c_str(), 0111), 0);
  int result = AsAnotherUser([&] {
    if (LockHostDirectory(dir) != 0 || HostLocksHeld() != 1) return 1;
    // A second run (another process) is turned away while the first holds it.
    if (AsAnotherUser([&] {
          int fd = open((dir + "/.kxsetup.lock").c_str(), O_RDONLY);
          return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1;
        }) != 0)
      return 2;
    if (LockHostDirectory(shut) != EACCES || HostLocksHeld() != 1) return 3;
    UnlockHostDirectories(0);
    if (access((dir + "/.kxsetup.lock").c_str(), F_OK) == 0) return 4;  // gone with the lock
    // Free again: the next run takes it.
    if (AsAnotherUser([&] { return LockHostDirectory(dir) == 0 ? 0 : 1; }) != 0) return 5;
    return 0;
  });
  EXPECT_EQ(result, 0);
  chmod(dir.c_str(), 0755);
  chmod(shut.c_str(), 0755);
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
}
