// The program's temporaries on the host: their names, the registry an early end empties, and
// what CreateTemporary refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <cerrno>

#include "platform/host/temporaries.h"
#include "tests/support/support.h"

using kxtest::DeadPid;
using kxtest::OtherProcessCanLock;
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

namespace {

char State(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

// The writer holds its temporary's lock while the temporary is noted, whether or not it keeps
// its own descriptor open.
TEST(HostTemporaries, ANotedTemporaryIsLockedUntilForgotten) {
  TempDir t;
  std::string path = TemporaryPath(t.path, "held");
  int fd = CreateTemporary(path, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(OtherProcessCanLock(path));
  ForgetTemporary(path);
  EXPECT_TRUE(OtherProcessCanLock(path));
  std::string noted = t / "noted";
  WriteFile(noted, "a tool's own file");
  RegisterTemporary(noted);
  EXPECT_FALSE(OtherProcessCanLock(noted));
  ForgetTemporary(noted);
}

// The sweep judges by the lock: a zombie holds none, so what it left goes; a writer whose id
// means nothing here (another PID namespace, shown by a name of a process that is gone) holds
// its lock, so its temporary stays until it lets go.
TEST(HostTemporaries, TheSweepRemovesOnlyWhatNoLiveWriterHolds) {
  TempDir t;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t zombie = fork();
  if (zombie == 0) {
    int fd = CreateTemporary(TemporaryPath(t.path, "1"), 0600);
    _exit(fd >= 0 && write(fd, "x", 1) == 1 ? 0 : 1);
  }
  std::string left = t.path + "/.kx" + std::to_string(zombie) + ".1.tmp";
  for (int i = 0; i < 500 && State(zombie) != 'Z'; ++i) usleep(10000);
  ASSERT_EQ(State(zombie), 'Z');
  ASSERT_TRUE(PathExists(left));

  std::string elsewhere = t.path + "/.kx" + std::to_string(DeadPid()) + ".copy.tmp";
  WriteFile(elsewhere, "being written");
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(elsewhere.c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  SweepTemporariesAgain(t.path);
  EXPECT_FALSE(PathExists(left)) << "a zombie's temporary stayed";
  EXPECT_TRUE(PathExists(elsewhere)) << "a live writer's temporary went";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  waitpid(zombie, nullptr, 0);
  SweepTemporariesAgain(t.path);
  EXPECT_FALSE(PathExists(elsewhere));
  close(ready[0]);
  close(ready[1]);
}
