// One writer at a time in a directory, and what killed writers left behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_locks.h"
#include "platform/host/directory_locks.h"
#include "tests/unit/platform/dos/dos_fixture.h"

using kxtest::DeadPid;
using kxtest::MakeDir;
using kxtest::OtherProcessCanLock;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

TEST_F(DosTest, CreatingInADirectoryRemovesTheTemporariesOfDeadWriters) {
  std::string dead = std::to_string(DeadPid());
  std::string live = std::to_string(getpid());
  MakeDir(Host("SUB"));
  WriteFile(tmp / "outside.txt", "outside");
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".kx" + dead + ".1.tmp", true},           // kxsetup's whole-file writer
      {".kx" + dead + ".copy.tmp", true},        // COPY's target
      {".kx" + dead + ".zip.tmp.Xa9bC2", true},  // the archiver's library suffix
      {".kx" + live + ".1.tmp", false},          // a writer still at work
      {".kx" + dead + ".tmp", false},            // no tag
      {".kx" + dead + ".1.tmpx", false},         // not the temporary ending
      {".kx" + dead + ".1.txt", false},
      {".kx" + dead + "x.1.tmp", false},
      {".kx.1.tmp", false},
      {".kxabc.1.tmp", false},
      {".kx99999999999999999999.1.tmp", false},    // no process id at all
      {"KX" + dead.substr(0, 3) + ".TMP", false},  // a DOS name
      {"kx" + dead + ".1.tmp", false},
  };
  for (const Case& c : cases) WriteFile(Host(c.name), "left");
  // A link, a directory and another user's file under a temporary's name stay as they are.
  std::string link = ".kx" + dead + ".link.tmp", dir = ".kx" + dead + ".dir.tmp",
              other = ".kx" + dead + ".other.tmp";
  ASSERT_EQ(symlink((tmp / "outside.txt").c_str(), Host(link).c_str()), 0);
  MakeDir(Host(dir));
  WriteFile(Host(other), "theirs");
  bool otherUser = geteuid() == 0 && chown(Host(other).c_str(), 65534, 65534) == 0;
  // A directory nobody writes in keeps what is in it.
  WriteFile(Host("SUB/.kx" + dead + ".1.tmp"), "left");

  DosFile f;
  ASSERT_EQ(DosCreate(f, "C:\\NEW.TXT"), 0);
  ASSERT_EQ(DosClose(f), 0);

  for (const Case& c : cases) EXPECT_EQ(PathExists(Host(c.name)), !c.removed) << c.name;
  struct stat st {};
  EXPECT_EQ(lstat(Host(link).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(tmp / "outside.txt"), "outside");
  EXPECT_TRUE(PathExists(Host(dir)));
  if (otherUser) {
    EXPECT_TRUE(PathExists(Host(other)));
  }
  EXPECT_TRUE(PathExists(Host("SUB/.kx" + dead + ".1.tmp")));

  // Whole-file writes and work files look in their own directory too.
  ASSERT_EQ(DosCreateWhole(f, "C:\\SUB\\TABLE.DAT"), 0);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_FALSE(PathExists(Host("SUB/.kx" + dead + ".1.tmp")));
}

TEST_F(DosTest, ADirectoryLockKeepsOtherProcessesOutUntilReleased) {
  MakeDir(Host("ZUMK"));
  std::size_t before = HostLocksHeld();
  std::string host;
  ASSERT_EQ(DosLockDirectory("C:\\ZUMK", host), 0);
  EXPECT_EQ(host, Host("ZUMK"));
  EXPECT_EQ(HostLocksHeld(), before + 1);
  EXPECT_FALSE(OtherProcessCanLock(Host("ZUMK")));
  EXPECT_TRUE(OtherProcessCanLock(root));
  // The same directory under another spelling is held already.
  ASSERT_EQ(DosChDir("C:\\ZUMK"), 0);
  EXPECT_EQ(DosLockDirectory("C:.", host), 0);
  EXPECT_EQ(DosLockDirectory("c:\\zumk\\", host), 0);
  EXPECT_EQ(HostLocksHeld(), before + 1);
  // A directory that is not there holds nothing.
  EXPECT_EQ(DosLockDirectory("C:\\MISSING", host), DosErrPathNotFound);
  EXPECT_EQ(HostLocksHeld(), before + 1);
  UnlockHostDirectories(before);
  EXPECT_TRUE(OtherProcessCanLock(Host("ZUMK")));
}

TEST_F(DosTest, ADirectoryLockedElsewhereIsRefusedAndLeftAsItIs) {
  MakeDir(Host("ZUMK"));
  std::string dead = std::to_string(DeadPid());
  WriteFile(Host("ZUMK/.kx" + dead + ".1.tmp"), "left");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(Host("ZUMK").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 'x';
    if (write(fds[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  std::size_t before = HostLocksHeld();
  std::string host;
  EXPECT_EQ(DosLockDirectory("C:\\ZUMK", host), DosErrLockViolation);
  EXPECT_EQ(host, Host("ZUMK"));
  EXPECT_EQ(HostLocksHeld(), before);
  // Refused: nothing was swept either.
  EXPECT_TRUE(PathExists(Host("ZUMK/.kx" + dead + ".1.tmp")));
  // The kernel lets go when the holder dies, however it dies.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(DosLockDirectory("C:\\ZUMK", host), 0);
  EXPECT_FALSE(PathExists(Host("ZUMK/.kx" + dead + ".1.tmp")));
  UnlockHostDirectories(before);
}
