// Runs on a shared host, end to end: one kxsetup at a time writes in a board's directories
// and in a work directory, a killed run neither blocks the next one nor leaves its
// temporaries for good, and settings that cannot work (a key file that is no regular file or
// too large, a start directory DOS cannot name, a snapshot directory that cannot be written)
// end the run before anything is drawn.
//
// A first run is held in the middle of its install by a stand-in for the command interpreter
// (COMSPEC) that waits until the test lets it go; meanwhile the test starts the others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

namespace fs = std::filesystem;
using kxtest::Env;

const std::string FirstInstall = kxtest::FirstInstallKeys;

// Stands in for the command interpreter: leaves temporaries in the board's directories as a
// COPY or an archiver cut short would (when HOLD_HOME is set), says it is there (its process
// id in "here") and waits until "go" appears.
constexpr const char* HoldScript =
    "#!/bin/sh\n"
    "if [ -n \"$HOLD_HOME\" ]; then\n"
    "  : > \"$HOLD_HOME/.kx$$.copy.tmp\"\n"
    "  : > \"$HOLD_HOME/ULS/.kx$$.zip.tmp.Ab12Cd\"\n"
    "fi\n"
    "echo $$ > \"$HOLD_DIR/here.new\" && mv \"$HOLD_DIR/here.new\" \"$HOLD_DIR/here\"\n"
    "while [ ! -e \"$HOLD_DIR/go\" ]; do sleep 0.02; done\n";

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

// Every entry below a directory with its size and modification time, to show that a refused
// run changed nothing.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    lstat(it->path().c_str(), &st);
    out[fs::relative(it->path(), dir).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// A kxsetup that runs on while the test goes on: no terminal, output to files.
struct Background {
  pid_t pid = -1;
  bool waited = false;
  void Start(const std::vector<std::string>& args, const Env& env, const std::string& cwd,
             const std::string& logBase) {
    std::vector<std::string> envStrings = kxtest::RunEnvironment(env);
    std::vector<std::string> argv = {kxtest::KxsetupBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> envp, argp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv) argp.push_back(s.data());
    argp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      setsid();
      int in = open("/dev/null", O_RDONLY);
      int out = open((logBase + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((logBase + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
  }
  // The exit code; a run that has not ended within a minute is killed.
  int Wait() {
    int status = 0;
    for (int i = 0; i < 6000 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i == 5999) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
    waited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ~Background() {
    if (pid > 0 && !waited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Drive C holds the work directory C:\WORK with the demo package; D and E are board disks.
struct RunsMachine : kxtest::Machine {
  std::string hold = root + "/hold";
  pid_t holder = -1;  // the stand-in interpreter's process

  RunsMachine() : kxtest::Machine("CDE") {
    for (const std::string& dir : {e + "/ZUMK/SUPP", hold}) kxtest::MakeDir(dir);
    DemoPackage();
    WriteFile(root + "/hold.sh", HoldScript);
    chmod((root + "/hold.sh").c_str(), 0755);
  }
  // The first install, held at its first outside command: the library is unpacked, the
  // owner stamped, ZUMEK.LBR and the comment file written; the archiver is next.
  void StartHeldInstall(Background& first, bool leaveTemporaries) {
    Env env = Settings(FirstInstall);
    env["COMSPEC"] = root + "/hold.sh";
    env["HOLD_DIR"] = hold;
    if (leaveTemporaries) env["HOLD_HOME"] = Home();
    first.Start({"AX"}, env, work, root + "/first");
    for (int i = 0; i < 3000 && !PathExists(hold + "/here"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(PathExists(hold + "/here")) << ReadFile(root + "/first.err");
    holder = std::stoi(ReadFile(hold + "/here"));
  }
  void LetGo() const { WriteFile(hold + "/go", ""); }
};

std::string Refusal(const std::string& dosDir, const std::string& hostDir) {
  return "kxsetup: another kxsetup is writing in " + dosDir + " (" + hostDir + "); nothing was changed";
}

}  // namespace

TEST(Runs, SecondRunsAreRefusedWhileAnInstallWrites) {
  RunsMachine m;
  Background first;
  m.StartHeldInstall(first, false);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  auto before = std::make_pair(Tree(m.c), Tree(m.d));
  auto beforeE = Tree(m.e);

  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string keys, cwd;
    Env extra;
    std::string dosDir, hostDir;
  } cases[] = {
      {"the same install", {"AX"}, FirstInstall, m.work, {}, "D:\\ZUMK", m.Home()},
      {"the protocol file", {"CX"}, "", m.c, {{"KX!", "D:\\ZUMK"}}, "D:\\ZUMK", m.Home()},
      {"the drive table", {"BX"}, "", m.c, {{"KX!", "D:\\ZUMK"}}, "D:\\ZUMK", m.Home()},
      {"the menu, then c", {}, "c d", m.c, {{"KX!", "D:\\ZUMK"}}, "D:\\ZUMK", m.Home()},
      // Another board, but the scan's work file would go in the install's work directory.
      {"a drive table from the work directory",
       {"BX"},
       "",
       m.work,
       {{"KX!", "E:\\ZUMK"}},
       "C:\\WORK",
       m.work},
      {"another install from the same work directory",
       {"AX"},
       "y \"Joe Sysop\" Enter e y Enter q Enter",
       m.work,
       {},
       "C:\\WORK",
       m.work},
  };
  for (const Case& k : cases) {
    kxtest::RunResult r = m.Run(k.args, k.keys, k.cwd, k.extra);
    EXPECT_EQ(r.exitCode, 75) << k.label << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, Refusal(k.dosDir, k.hostDir) + "\n") << k.label;
    // The line stays in view in the final screen as well.
    EXPECT_NE(r.out.find("another kxsetup is writing in " + k.dosDir), std::string::npos) << k.label << r.out;
    EXPECT_TRUE(Tree(m.c) == before.first && Tree(m.d) == before.second) << k.label << ": something changed";
  }
  EXPECT_TRUE(Tree(m.e) == beforeE) << "the refused install wrote on drive E";
  EXPECT_TRUE(Alive(first.pid));

  // Another board from another directory is no one's business.
  kxtest::RunResult other = m.Run({"CX"}, "", m.e, {{"KX!", "E:\\ZUMK"}});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_TRUE(PathExists(m.e + "/ZUMK/SUPP/ZUMK.PRO"));

  // Once the first run has ended, its directories are free again.
  m.LetGo();
  first.Wait();
  kxtest::RunResult after = m.Run({"CX"}, "", m.c, {{"KX!", "D:\\ZUMK"}});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_TRUE(PathExists(m.Home("SUPP/ZUMK.PRO")));
}

TEST(Runs, AKilledRunNeitherBlocksNorLeavesItsTemporaries) {
  // The killed run's child comes to the test, which reaps it: a process that is gone is gone.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  RunsMachine m;
  Background first;
  m.StartHeldInstall(first, true);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // What a whole-file write of the first run would leave if it were cut by the kill, in
  // directories the next install writes in, and in one it does not write in.
  std::string own = std::to_string(first.pid);
  std::vector<std::string> cut = {m.Home("SUPP/.kx" + own + ".3.tmp"), m.work + "/.kx" + own + ".4.tmp",
                                  m.Home(".kx" + own + ".5.tmp")};
  for (const std::string& f : cut) WriteFile(f, std::string(4096, 'x'));
  std::string untouched = m.Home("DLS/.kx" + own + ".6.tmp");
  WriteFile(untouched, "x");
  std::string busy = m.Home(".kx" + std::to_string(getpid()) + ".7.tmp");  // a writer at work
  WriteFile(busy, "x");

  kill(first.pid, SIGKILL);
  EXPECT_EQ(first.Wait(), 128 + SIGKILL);
  // The interpreter the killed run had started is still running: it holds no lock.
  ASSERT_TRUE(Alive(m.holder));
  kxtest::RunResult next = m.Run({"CX"}, "", m.c, {{"KX!", "D:\\ZUMK"}});
  EXPECT_EQ(next.exitCode, 0) << next.err;

  // The interpreter ends too; the next install removes what both left where it writes.
  kill(m.holder, SIGKILL);
  waitpid(m.holder, nullptr, 0);
  ASSERT_FALSE(Alive(m.holder));
  m.LetGo();
  kxtest::RunResult again = m.Run({"AX"}, FirstInstall, m.work);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(PathExists(m.Home("ULS/ZUMK15.ZIP")));
  for (const std::string& f : cut) EXPECT_FALSE(PathExists(f)) << f;
  std::string holder = std::to_string(m.holder);
  EXPECT_FALSE(PathExists(m.Home(".kx" + holder + ".copy.tmp")));
  EXPECT_FALSE(PathExists(m.Home("ULS/.kx" + holder + ".zip.tmp.Ab12Cd")));
  EXPECT_TRUE(PathExists(untouched));
  EXPECT_TRUE(PathExists(busy));
}

TEST(Runs, KeyFilesThatAreNoRegularFileOrTooLargeAreBadSettings) {
  TempDir t;
  std::string root = kxtest::RealPath(t.path);
  kxtest::MakeDir(root + "/c");
  kxtest::MakeDir(root + "/dir");
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  const std::string limit((std::size_t{1} << 20) - 1, ' ');
  WriteFile(root + "/over", limit + "d ");
  WriteFile(root + "/full", limit + "d");
  struct Case {
    std::string file, said;
  } cases[] = {
      {"/dev/zero", "is not a regular file"},
      {root + "/dir", "is not a regular file"},
      {root + "/fifo", "is not a regular file"},
      {root + "/over", "is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    std::string snaps = root + "/snaps";
    kxtest::RunResult r = kxtest::RunKxsetup(
        {},
        {{"KXSETUP_KEYFILE", c.file}, {"KXSETUP_SNAPSHOTS", snaps}, {"KXSETUP_DRIVES", "C=" + root + "/c"}},
        root);
    EXPECT_EQ(r.exitCode, 64) << c.file << r.err;
    EXPECT_EQ(r.err, "kxsetup: KXSETUP_KEYFILE: " + c.file + " " + c.said + "\n");
    EXPECT_TRUE(!PathExists(snaps) || kxtest::ReadSnapshots(snaps).empty()) << c.file;
  }
  kxtest::RunResult full = kxtest::RunKxsetup(
      {}, {{"KXSETUP_KEYFILE", root + "/full"}, {"KXSETUP_DRIVES", "C=" + root + "/c"}}, root);
  EXPECT_EQ(full.exitCode, 0) << full.err;
}

TEST(Runs, AStartDirectoryDosCannotNameEndsTheRunBeforeAnythingIsDrawn) {
  TempDir t;
  std::string root = kxtest::RealPath(t.path);
  std::string deep = root + "/c";
  for (int i = 0; i < 7; ++i) deep += "/DIRECTRY";
  deep += "/TOODEEP";
  struct Case {
    std::string dir, why;
  } cases[] = {
      {root + "/c/Downloads/zumek-1.5", "\"Downloads\" is no DOS name (8.3)"},
      {deep, "its DOS path is longer than 64 characters"},
  };
  for (const Case& c : cases) {
    kxtest::MakeDir(c.dir);
    WriteFile(c.dir + "/ZUMEK.LBR", "a library an ancestor must not take for its own");
    std::string snaps = root + "/snaps";
    kxtest::RunResult r = kxtest::RunKxsetup({"AX"},
                                             {{"KXSETUP_KEYS", FirstInstall},
                                              {"KXSETUP_SNAPSHOTS", snaps},
                                              {"KXSETUP_DRIVES", "C=" + root + "/c"}},
                                             c.dir);
    EXPECT_EQ(r.exitCode, 64) << c.dir << r.err;
    EXPECT_EQ(r.err, "kxsetup: the current directory " + c.dir +
                         " lies on drive C, but DOS cannot name it: " + c.why + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(kxtest::ReadSnapshots(snaps).empty());
  }
  // Outside every drive: the lowest letter at its root, as before.
  kxtest::MakeDir(root + "/outside dir");
  kxtest::RunResult r = kxtest::RunKxsetup(
      {}, {{"KXSETUP_KEYS", "d"}, {"KXSETUP_DRIVES", "C=" + root + "/c"}}, root + "/outside dir");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Runs, ASnapshotDirectoryThatCannotBeMadeOrWrittenIsABadSetting) {
  TempDir t;
  std::string root = kxtest::RealPath(t.path);
  kxtest::MakeDir(root + "/c");
  WriteFile(root + "/file", "");
  struct Case {
    std::string dir, said;
  } cases[] = {
      {root + "/file/snaps", "cannot be created (Not a directory)"},
      {root + "/file", "is not a directory"},
      {"/proc/self", "cannot be written (No such file or directory)"},
  };
  for (const Case& c : cases) {
    kxtest::RunResult r = kxtest::RunKxsetup(
        {}, {{"KXSETUP_KEYS", "d"}, {"KXSETUP_SNAPSHOTS", c.dir}, {"KXSETUP_DRIVES", "C=" + root + "/c"}},
        root);
    EXPECT_EQ(r.exitCode, 64) << c.dir << r.err;
    EXPECT_EQ(r.err, "kxsetup: KXSETUP_SNAPSHOTS: " + c.dir + " " + c.said + "\n");
  }
}

TEST(Runs, ASnapshotDirectoryIsMadeWithItsParents) {
  TempDir t;
  std::string root = kxtest::RealPath(t.path);
  kxtest::MakeDir(root + "/c");
  // Doubled and trailing slashes, and a path relative to the current directory.
  for (const std::string& dir : {root + "/snaps//deep/er/", std::string("relative/snaps")}) {
    kxtest::RunResult r = kxtest::RunKxsetup(
        {}, {{"KXSETUP_KEYS", "d"}, {"KXSETUP_SNAPSHOTS", dir}, {"KXSETUP_DRIVES", "C=" + root + "/c"}},
        root);
    EXPECT_EQ(r.exitCode, 0) << dir << r.err;
    std::string made = dir[0] == '/' ? root + "/snaps/deep/er" : root + "/" + dir;
    EXPECT_FALSE(kxtest::ReadSnapshots(made).empty()) << dir;
  }
}

// A disk that fills up under the snapshots: said once, the run goes on, no temporary stays.
// The disk is a small tmpfs in a user and mount namespace of its own; a read-only one is a
// directory that cannot be written at all.
TEST(Runs, SnapshotsOnAFullOrReadOnlyDisk) {
  TempDir t;
  std::string root = kxtest::RealPath(t.path);
  kxtest::MakeDir(root + "/c");
  kxtest::MakeDir(root + "/mnt");
  auto inNamespace = [&](const std::string& mountOptions, const std::string& keys) {
    std::string script = "mount -t tmpfs -o " + mountOptions +
                         " tmpfs \"$1\" || exit 200\n"
                         "\"$3\"; rc=$?\n"
                         "ls -A \"$1\" > \"$2\"\n"
                         "exit $rc\n";
    return kxtest::Run({"/usr/bin/unshare", "-rm", "sh", "-c", script, "sh", root + "/mnt", root + "/listing",
                        kxtest::KxsetupBinary()},
                       {{"KXSETUP_KEYS", keys},
                        {"KXSETUP_SNAPSHOTS", root + "/mnt"},
                        {"KXSETUP_DRIVES", "C=" + root + "/c"}},
                       root);
  };
  kxtest::RunResult probe = kxtest::Run(
      {"/usr/bin/unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs \"$0\"", root + "/mnt"}, {});
  if (probe.exitCode != 0) GTEST_SKIP() << "no user and mount namespace here (unshare refused)";

  // Two snapshots of about 13 kB fit, the rest do not.
  kxtest::RunResult full = inNamespace("size=40k", "Down Down Down Down Down Down d");
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.err,
            "kxsetup: cannot write the snapshot " + root + "/mnt/0003.json (No space left on device)\n");
  EXPECT_EQ(ReadFile(root + "/listing"), "0001.json\n0002.json\n");

  kxtest::RunResult readOnly = inNamespace("ro", "d");
  EXPECT_EQ(readOnly.exitCode, 64) << readOnly.err;
  EXPECT_EQ(readOnly.err,
            "kxsetup: KXSETUP_SNAPSHOTS: " + root + "/mnt cannot be written (Read-only file system)\n");
  EXPECT_EQ(ReadFile(root + "/listing"), "");
}
