// command, pkzip and kxlbr on a host shared with others: no write through a link to a file,
// COPY never onto the file itself however it is named, a copy or an archive cut short by a
// signal leaves the old file and no temporary, and a library naming one file twice is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::LibraryBytes;
using kxtest::LibraryRecord;
using kxtest::MakeDir;
using kxtest::ReadFile;
using kxtest::RunResult;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

// Searches four fixed directories in order and ignores PATH. An empty string means not found,
// which the bind mount test turns into a skip.
std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return dir + name;
  }
  return {};
}

// lstat looks at the name itself rather than at what it leads to. A missing name also gives false,
// so a caller that needs the file to exist has to check its contents too.
bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Drives C (work directory C:\WORK) and D (the board, D:\ZUMK), and a file outside both.
struct Host : kxtest::Machine {
  // The base class is constructed before these initializers run, so d and t can already be used
  // here.
  std::string zumk = d + "/ZUMK";
  std::string outside = t / "outside/PRECIOUS.DAT";
  Host() {
    for (const std::string& dir : {zumk, t / "outside"}) MakeDir(dir);
    WriteFile(outside, "outside bytes");
  }
  // The name must still be free and its directory must exist, or symlink fails. The ASSERT leaves
  // only this helper; the calling test goes on.
  void LinkOutside(const std::string& hostPath) const {
    ASSERT_EQ(symlink(outside.c_str(), hostPath.c_str()), 0);
  }
  // Runs in the work directory, so relative arguments such as ZUMEK.LBR resolve there. The paths
  // are host paths, not DOS ones.
  RunResult Kxlbr(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{kxtest::BuildDir() + "/bin/kxlbr"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kxtest::Run(argv, {}, work);
  }
};

}  // namespace

// ---- no write through a link to a file ------------------------------------------------

TEST(SharedHost, CommandAndKxlbrReplaceALinkToAFile) {
  struct Case {
    const char* what;
    const char* link;  // below the host's temporary directory
    std::function<RunResult(Host&)> run;
    const char* holds;  // what the name holds afterwards
  } cases[] = {
      {"COPY onto a link", "c/WORK/OUT.TXT", [](Host& h) { return h.Command("COPY A.TXT OUT.TXT"); },
       "copied"},
      {"COPY into a directory onto a link", "d/ZUMK/A.TXT",
       [](Host& h) { return h.Command("COPY A.TXT D:\\ZUMK"); }, "copied"},
      {"> onto a link", "c/WORK/LOG.TXT", [](Host& h) { return h.Command("COPY A.TXT D:\\ZUMK > LOG.TXT"); },
       "        1 file(s) copied\r\n"},
      {">> onto a link", "c/WORK/LOG.TXT",
       [](Host& h) { return h.Command("COPY A.TXT D:\\ZUMK >> LOG.TXT"); },
       "outside bytes        1 file(s) copied\r\n"},
      {"kxlbr unpack onto a link", "d/ZUMK/DOCS/A.TXT",
       [](Host& h) {
         // Written here rather than in the loop because only this case needs a library. The
         // member's backslash becomes a directory step on the host: DOCS\A.TXT lands in
         // DOCS/A.TXT.
         WriteFile(h.work + "/ZUMEK.LBR", LibraryBytes({{"DOCS\\A.TXT", "copied"}}));
         return h.Kxlbr({"unpack", "ZUMEK.LBR", h.zumk});
       },
       "copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case: two cases put their link at LOG.TXT, and symlink would fail on a
    // name already taken.
    Host h;
    WriteFile(h.work + "/A.TXT", "copied");
    // The unpack case has its link inside DOCS, and symlink makes no parent directories.
    MakeDir(h.zumk + "/DOCS");
    std::string link = h.t / c.link;
    h.LinkOutside(link);
    RunResult r = c.run(h);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The checks belong together: the outside file is untouched, the name is no longer a link, and
    // it holds the new contents. For >> those contents begin with the bytes the link led to, so
    // the old text has to be carried over into the new file.
    EXPECT_EQ(ReadFile(h.outside), "outside bytes");
    EXPECT_FALSE(IsLink(link));
    std::string held = ReadFile(link);
    // The interpreter ends its lines as the host does; the table gives them as DOS would.
    std::string expected = c.holds;
    // Each pass turns one CR LF into LF, so "copied\r\n" becomes "copied\n". The string gets
    // shorter every time, which ends the loop.
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.replace(at, 2, "\n");
    EXPECT_EQ(held, expected);
  }
}

// The counterpart of the test above: only a link in the last place of a path is replaced, while
// one standing for a directory on the way is followed.
TEST(SharedHost, LinksToDirectoriesAreStillFollowed) {
  Host h;
  WriteFile(h.work + "/A.TXT", "copied");
  MakeDir(h.t / "elsewhere");
  ASSERT_EQ(symlink((h.t / "elsewhere").c_str(), (h.zumk + "/ULS").c_str()), 0);
  RunResult r = h.Command("COPY A.TXT D:\\ZUMK\\ULS");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(h.t / "elsewhere/A.TXT"), "copied");

  WriteFile(h.work + "/ZUMEK.LBR", LibraryBytes({{"ULS\\B.TXT", "unpacked"}}));
  r = h.Kxlbr({"unpack", "ZUMEK.LBR", h.zumk});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(h.t / "elsewhere/B.TXT"), "unpacked");
  // The unpack must not have put a real directory in the place of the link.
  EXPECT_TRUE(IsLink(h.zumk + "/ULS"));
}

TEST(SharedHost, KxlbrPackNeverWritesThroughALinkBesideTheLibrary) {
  Host h;
  WriteFile(h.work + "/A.TXT", "member");
  // The name a pack used to write to before renaming, prepared by someone else.
  h.LinkOutside(h.work + "/NEW.LBR.kxlbr-tmp");
  RunResult r = h.Kxlbr({"pack", "NEW.LBR", h.work, "A.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(h.outside), "outside bytes");
  // Compared byte for byte with a library built by the test, so a wrong record or a stray byte
  // fails as well.
  EXPECT_EQ(ReadFile(h.work + "/NEW.LBR"), LibraryBytes({{"A.TXT", "member"}}));
}

// ---- COPY onto itself -------------------------------------------------------------------

TEST(SharedHost, CopyOntoItselfHoweverNamed) {
  struct Case {
    const char* what;
    // Gives A.TXT its second name, by a link or by the drive table. The wildcard case needs
    // nothing, since A.TXT itself matches *.TXT and is also the target.
    std::function<void(Host&)> prepare;
    const char* line;
  } cases[] = {
      {"a hard link",
       [](Host& h) { ASSERT_EQ(link((h.work + "/A.TXT").c_str(), (h.work + "/B.TXT").c_str()), 0); },
       "COPY A.TXT B.TXT"},
      {"a symbolic link to the file",
       [](Host& h) { ASSERT_EQ(symlink((h.work + "/A.TXT").c_str(), (h.work + "/B.TXT").c_str()), 0); },
       "COPY A.TXT B.TXT"},
      {"two drive letters on one directory",
       [](Host& h) { h.env["KXSETUP_DRIVES"] = "C=" + h.c + ";E=" + h.c; }, "COPY A.TXT E:\\WORK\\A.TXT"},
      {"a link to the directory",
       [](Host& h) { ASSERT_EQ(symlink(h.work.c_str(), (h.c + "/SAME").c_str()), 0); },
       "COPY A.TXT C:\\SAME"},
      {"a wildcard joined onto one of its files", [](Host&) {}, "COPY *.TXT A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host h;
    WriteFile(h.work + "/A.TXT", "keep me");
    // Must come after A.TXT is written, because a hard link needs an existing file.
    c.prepare(h);
    RunResult r = h.Command(c.line);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("File cannot be copied onto itself"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 file(s) copied"), std::string::npos) << r.out;
    // The contents matter as much as the message: a COPY that truncated its target before noticing
    // would have emptied the source.
    EXPECT_EQ(ReadFile(h.work + "/A.TXT"), "keep me");
  }
}

// A bind mount is no link, so resolving both paths still gives two different names. Only the
// file's identity, its device and inode, shows that they are one.
TEST(SharedHost, CopyOntoItselfThroughABindMount) {
  std::string unshare = Tool("unshare");
  TempDir probe;
  // Tries a harmless mount of a directory onto itself first, as many hosts forbid user namespaces.
  // With sh -c the first argument after the script is $0, here the probe directory.
  if (unshare.empty() ||
      kxtest::Run({unshare, "-rm", "sh", "-c", "mount --bind \"$0\" \"$0\"", probe.path}, {}).exitCode != 0) {
    GTEST_SKIP() << "no user and mount namespace here for a bind mount";
  }
  Host h;
  WriteFile(h.work + "/A.TXT", "keep me");
  MakeDir(h.d + "/BOUND");
  // The script's $0 is the work directory, $1 the mount point, $2 the interpreter and $3 its
  // command line. The COPY has to run inside the same namespace, since the mount is not visible
  // outside it.
  RunResult r =
      kxtest::Run({unshare, "-rm", "sh", "-c", "mount --bind \"$0\" \"$1\" && exec \"$2\" /C \"$3\"", h.work,
                   h.d + "/BOUND", kxtest::LibexecDir() + "/command", "COPY A.TXT D:\\BOUND"},
                  h.env, h.work);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // Exit code 1 alone could also come from a failed mount; the message shows that COPY ran and
  // refused.
  EXPECT_NE(r.out.find("File cannot be copied onto itself"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(h.work + "/A.TXT"), "keep me");
}

// ---- the target written whole -----------------------------------------------------------

TEST(SharedHost, ACopyThatFallsShortKeepsTheOlderFile) {
  Host h;
  // Far more than the limit below lets through: ulimit -f counts blocks of 512 bytes in POSIX, so
  // 8 blocks are 4096 bytes.
  WriteFile(h.work + "/BIG.BIN", std::string(300000, 'x'));
  WriteFile(h.zumk + "/BIG.BIN", "the older file");
  // A file size limit stops the write half-way, as a full disk would.
  RunResult r = kxtest::Run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                             kxtest::LibexecDir() + "/command", "/C", "COPY BIG.BIN D:\\ZUMK"},
                            h.env, h.work);
  // An ignored XFSZ stays ignored across exec, so the write fails with an error instead of killing
  // the interpreter, which can then report it and end with 1.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Insufficient disk space"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(h.zumk + "/BIG.BIN"), "the older file");
  // The listing includes names that begin with a dot, so a temporary left behind would show up
  // here.
  EXPECT_EQ(kxtest::ListDir(h.zumk), std::vector<std::string>{"BIG.BIN"});
}

namespace {

// Starts a program in a directory with the host's drives; its output goes nowhere.
pid_t Start(const std::vector<std::string>& argv, const Host& h) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit on failure, so it neither flushes output buffers copied from the
    // test nor runs the test's exit handlers.
    if (chdir(h.work.c_str()) != 0) _exit(127);
    // Set after the fork, so the test's own environment stays as it is. The other variables are
    // inherited from the test.
    setenv("KXSETUP_DRIVES", h.env.at("KXSETUP_DRIVES")->c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> args;
    // execv takes pointers to non-const characters but does not change them. The pointers stay
    // valid because argv outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Size and inode are compared along with the name, so a file that grows counts as changed, and so
// does one replaced by a rename.
struct Entry {
  std::string name;
  off_t size;
  ino_t ino;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const std::string& dir) {
  std::vector<Entry> out;
  for (const std::string& n : kxtest::ListDir(dir)) {
    // A temporary can vanish between the listing and lstat; the zeroed struct then gives size 0
    // and inode 0 instead of leftover stack contents.
    struct stat st {};
    lstat((dir + "/" + n).c_str(), &st);
    out.push_back({n, st.st_size, st.st_ino});
  }
  return out;
}

// Counts entries of the later listing that have no equal in the earlier one; removed names do not
// count. With BIG.BIN unchanged and one temporary beside it the result is 1, however far the
// temporary has grown.
int Changed(const std::vector<Entry>& before, const std::vector<Entry>& now) {
  return static_cast<int>(std::count_if(now.begin(), now.end(), [&](const Entry& e) {
    return std::find(before.begin(), before.end(), e) == before.end();
  }));
}

// Sends the signal as soon as the program has begun to write in the directory (this many
// entries new or changed), and gives the wait status.
int SignalOnceWriting(pid_t pid, const std::string& dir, int sig, int entries = 1) {
  // The program is already running when this is taken. A temporary that exists by now is still
  // noticed, as its size changes while it is written.
  std::vector<Entry> before = Entries(dir);
  // Gives up after 20000 pauses of 0.5 ms, about 10 seconds, and sends the signal anyway, so a
  // program that never writes fails the test's checks instead of holding it here.
  for (int i = 0; i < 20000 && Changed(before, Entries(dir)) < entries; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Lets the write get well under way, so that the signal falls in the middle of it. This relies
  // on a source too large to be finished in that time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, sig);
  int status = 0;
  // Repeats only when a signal interrupted the wait. The raw status is returned because callers
  // must tell death by a signal from an exit code.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// These can be caught, unlike SIGKILL, so a program has the chance to remove its temporary before
// it ends.
const int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

TEST(SharedHost, ASignalDuringACopyLeavesTheOlderFileAndNoTemporary) {
  for (int sig : EndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    Host h;
    // A large source that costs no disk: a file of holes.
    WriteFile(h.work + "/BIG.BIN", "");
    // 2 GiB, long enough to copy for the signal to arrive in time. The off_t matters: shifting a
    // plain int by 31 would not fit its positive range.
    ASSERT_EQ(truncate((h.work + "/BIG.BIN").c_str(), off_t{1} << 31), 0);
    WriteFile(h.zumk + "/BIG.BIN", "the older file");
    pid_t pid = Start({kxtest::LibexecDir() + "/command", "/C", "COPY BIG.BIN D:\\ZUMK"}, h);
    int status = SignalOnceWriting(pid, h.zumk, sig);
    // The program must die of the very signal it was sent, not exit with a code of its own, so
    // that whoever started it sees the interruption.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(ReadFile(h.zumk + "/BIG.BIN"), "the older file");
    EXPECT_EQ(kxtest::ListDir(h.zumk), std::vector<std::string>{"BIG.BIN"});
  }
}

TEST(SharedHost, ASignalWhileTheArchiverWritesLeavesTheOldArchiveAndNoTemporary) {
  for (int sig : EndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    Host h;
    WriteFile(h.work + "/SMALL.TXT", "small");
    std::string pkzip = kxtest::LibexecDir() + "/pkzip";
    RunResult first = kxtest::Run({pkzip, "D:\\ZUMK\\TEST.ZIP", "SMALL.TXT"}, h.env, h.work);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    // Kept as bytes to compare afterwards: an archive that was rewritten, even with the same
    // member, could differ from it.
    std::string archive = ReadFile(h.zumk + "/TEST.ZIP");
    WriteFile(h.work + "/BIG.BIN", "");
    ASSERT_EQ(truncate((h.work + "/BIG.BIN").c_str(), off_t{1} << 31), 0);
    pid_t pid = Start({pkzip, "D:\\ZUMK\\TEST.ZIP", "BIG.BIN"}, h);
    // Two new names: the one the archive is updated under, and libzip's temporary beside it.
    int status = SignalOnceWriting(pid, h.zumk, sig, 2);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(ReadFile(h.zumk + "/TEST.ZIP"), archive);
    EXPECT_EQ(kxtest::ListDir(h.zumk), std::vector<std::string>{"TEST.ZIP"});
  }
}

TEST(SharedHost, TheArchiverUpdatesUnderANameOfItsOwnAndLeavesNothingElse) {
  Host h;
  WriteFile(h.work + "/A.TXT", "a");
  WriteFile(h.work + "/B.TXT", "b");
  std::string pkzip = kxtest::LibexecDir() + "/pkzip";
  ASSERT_EQ(kxtest::Run({pkzip, "D:\\ZUMK\\TEST.ZIP", "A.TXT"}, h.env, h.work).exitCode, 0);
  ASSERT_EQ(kxtest::Run({pkzip, "D:\\ZUMK\\TEST.ZIP", "B.TXT"}, h.env, h.work).exitCode, 0);
  // Nothing to store: the archive stays as it was.
  ASSERT_EQ(kxtest::Run({pkzip, "D:\\ZUMK\\TEST.ZIP", "NONE.TXT"}, h.env, h.work).exitCode, 12);
  // The comment text goes in on standard input.
  ASSERT_EQ(kxtest::Run({pkzip, "/z", "D:\\ZUMK\\TEST.ZIP"}, h.env, h.work, "a comment").exitCode, 0);
  EXPECT_EQ(kxtest::ListDir(h.zumk), std::vector<std::string>{"TEST.ZIP"});
  // A separate program reads the result. One listing shows all three updates, so neither the
  // second file nor the comment has cost the archive what it held before.
  RunResult list = kxtest::Run({Tool("unzip"), "-l", h.zumk + "/TEST.ZIP"}, {});
  EXPECT_NE(list.out.find("A.TXT"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("B.TXT"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("a comment"), std::string::npos) << list.out;
}

// A writer killed on the way (SIGKILL: nothing of its own runs) leaves its temporaries. The
// next pkzip or kxlbr that writes in that directory removes those whose writer is gone and
// whose lock is free, and leaves one whose lock is held (a writer in another PID namespace)
// and one whose process runs.
TEST(SharedHost, TheToolsRemoveWhatKilledWritersLeftBesideTheirFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // kxlbr when the first is "pack" or "unpack", else pkzip
    std::string input;
  } cases[] = {
      {"pkzip adding", {"D:\\ZUMK\\TEST.ZIP", "A.TXT"}, ""},
      {"pkzip setting a comment", {"/z", "D:\\ZUMK\\TEST.ZIP"}, "a comment"},
      {"kxlbr pack", {"pack", "d/ZUMK/PACK.LBR", "c/WORK", "A.TXT"}, ""},
      {"kxlbr unpack", {"unpack", "c/WORK/PACK.LBR", "d/ZUMK"}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Host h;
    WriteFile(h.work + "/A.TXT", "a");
    std::string pkzip = kxtest::LibexecDir() + "/pkzip";
    ASSERT_EQ(kxtest::Run({pkzip, "D:\\ZUMK\\TEST.ZIP", "A.TXT"}, h.env, h.work).exitCode, 0);
    // The input of the unpack case. The pack case writes a library of the same name in the board's
    // directory instead.
    WriteFile(h.work + "/PACK.LBR", LibraryBytes({{"A.TXT", "a"}}));
    // The number after .kx in a temporary's name is its writer's process id; the files below
    // differ in whether that process runs and whether their lock is held.
    std::string dead = std::to_string(kxtest::DeadPid()), live = std::to_string(getpid());
    std::vector<std::string> gone = {".kx" + dead + ".zip.tmp", ".kx" + dead + ".zip.tmp.x7Yz9Q",
                                     ".kx" + dead + ".cmt.tmp", ".kx" + dead + ".lbr.tmp",
                                     ".kx" + dead + ".mbr.tmp"};
    for (const std::string& name : gone) WriteFile(h.zumk + "/" + name, "left by a killed writer");
    // Its process id is dead as well, so only the lock taken below keeps it from being removed.
    // The running one is the reverse: nobody locks it, but its id is that of this test.
    std::string held = ".kx" + std::to_string(kxtest::DeadPid()) + ".mbr.tmp",
                running = ".kx" + live + ".lbr.tmp";
    WriteFile(h.zumk + "/" + held, "its writer is elsewhere");
    WriteFile(h.zumk + "/" + running, "its writer runs");
    // The lock lasts as long as this descriptor is open, so it is closed only after the tool has
    // ended. O_CLOEXEC keeps the tool from inheriting it.
    int lock = open((h.zumk + "/" + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    bool kxlbr = k.args[0] == "pack" || k.args[0] == "unpack";
    RunResult r;
    if (kxlbr) {
      std::vector<std::string> argv{kxtest::BuildDir() + "/bin/kxlbr"};
      argv.insert(argv.end(), k.args.begin(), k.args.end());
      // Runs from the directory above the drives, where d/ZUMK and c/WORK resolve; the Kxlbr
      // helper would run in the work directory.
      r = kxtest::Run(argv, {}, h.root);
    } else {
      std::vector<std::string> argv{pkzip};
      argv.insert(argv.end(), k.args.begin(), k.args.end());
      r = kxtest::Run(argv, h.env, h.work, k.input);
    }
    close(lock);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> left = kxtest::ListDir(h.zumk);
    // Names are counted one by one because the directory also holds the archive and whatever the
    // tool has just written.
    for (const std::string& name : gone) {
      EXPECT_EQ(std::count(left.begin(), left.end(), name), 0) << name;
    }
    EXPECT_EQ(std::count(left.begin(), left.end(), held), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), running), 1);
  }
}

// ---- one file named twice, reasons printed whole ----------------------------------------

TEST(SharedHost, KxlbrRefusesALibraryNamingOneFileTwice) {
  Host h;
  // Members are numbered from 1. The first and third become one file once letter case is ignored
  // and both slashes count as separators; B.TXT between them shows that not only neighbours are
  // compared.
  WriteFile(h.work + "/ZUMEK.LBR",
            LibraryBytes({{"DOCS\\A.TXT", "one"}, {"B.TXT", "b"}, {"docs/a.txt", "two"}}));
  RunResult r = h.Kxlbr({"list", "ZUMEK.LBR"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("rejected: members 1 and 3 name the same file\n"), std::string::npos) << r.out;
  // list gives the reason on standard output, unpack on standard error.
  r = h.Kxlbr({"unpack", "ZUMEK.LBR", h.zumk});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("rejected: members 1 and 3 name the same file"), std::string::npos) << r.err;
  // Not even the first member may be there: the library has to be checked as a whole before
  // anything is written.
  EXPECT_TRUE(kxtest::ListDir(h.zumk).empty());
}

TEST(SharedHost, KxlbrPrintsAReasonWithANulByteWhole) {
  Host h;
  // The length is given because a string made from the bare literal would stop at the NUL and hold
  // only "A".
  std::string name("A\0B.TXT", 7);
  // Read as a signed 32-bit number 0xFFFFFFFF is -1, hence the negative size in the reason.
  WriteFile(h.work + "/ZUMEK.LBR", LibraryRecord("", 1) + LibraryRecord(name, 0xFFFFFFFFu));
  std::string reason = "member 1 (" + name + "): negative size";
  RunResult r = h.Kxlbr({"list", "ZUMEK.LBR"});
  EXPECT_EQ(r.exitCode, 1);
  // find compares by length and does not stop at a NUL, so output cut off after the "A" fails
  // here.
  EXPECT_NE(r.out.find("rejected: " + reason + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  " + name + "\n"), std::string::npos) << r.out;
  r = h.Kxlbr({"unpack", "ZUMEK.LBR", h.zumk});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(reason + "\n"), std::string::npos) << r.err;
}
