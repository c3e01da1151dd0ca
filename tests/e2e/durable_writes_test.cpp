// Files written whole, from outside: synced before they take their names and their directory
// after; a writable file in a directory the user may not write rewritten in place (never
// through a link or another name); a file-size limit a short write, never a signal.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "protocols/protocol_file.h"
#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"
#include "tests/support/unprivileged.h"

using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return dir + name;
  }
  return {};
}

// Whether a run as an unprivileged user is possible (needed when the tests run as root).
bool OtherUserAllowed() {
  if (geteuid() != 0) return true;
  std::string setpriv = Tool("setpriv");
  return !setpriv.empty() &&
         kxtest::Run({setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", Tool("true")}, {})
                 .exitCode == 0;
}

// A board's home D:\ZUMK with SUPP, every directory on the way open to others to read.
struct Home {
  kxtest::Machine m;
  std::string supp = m.Home("SUPP");
  Home() {
    kxtest::MakeDir(supp);
    for (const std::string& dir : {m.t.path, m.root, m.c, m.d, m.work, m.Home(), supp})
      chmod(dir.c_str(), 0755);
    chmod(m.work.c_str(), 0777);  // the drive table's work file is made there
  }
  // kxsetup ARG as another user (as root: nobody), with KX! naming the home.
  kxtest::RunResult RunAsOther(const std::string& arg, const std::string& keys) {
    std::vector<std::string> argv = {Tool("env"), "KX!=D:\\ZUMK", kxtest::KxsetupBinary(), arg};
    if (geteuid() == 0) argv[2] = kxtest::ProgramForNobody(argv[2]);
    if (geteuid() == 0)
      argv.insert(argv.begin(), {Tool("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return kxtest::Run(argv, {{"KXSETUP_KEYS", keys}, {"KXSETUP_DRIVES", "C=" + m.c + ";D=" + m.d}}, m.work);
  }
};

// The first successful rename("DIR/.kxP.T.tmp", "DIR/NAME") of the trace: its position, and the
// temporary's path in TEMPORARY; npos when there is none.
std::size_t FindRenameOfTemporary(const std::string& text, const std::string& dir, std::string& temporary) {
  const std::string head = "rename(\"" + dir + "/.kx";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    std::size_t from = at + 8, end = text.find('"', from);
    if (end == std::string::npos) break;
    std::string source = text.substr(from, end - from);
    std::size_t pid = dir.size() + 4;
    bool digits = pid < source.size() && std::isdigit(static_cast<unsigned char>(source[pid]));
    bool tmp = source.size() > 4 && source.compare(source.size() - 4, 4, ".tmp") == 0;
    std::string target = ", \"" + dir + "/";
    if (!digits || !tmp || text.compare(end + 1, target.size(), target) != 0) continue;
    std::size_t close = text.find("\") = ", end + 1), line = text.find('\n', end);
    if (close == std::string::npos || close > line || text.compare(close + 5, 1, "0") != 0) continue;
    std::string name = text.substr(end + 1 + target.size(), close - end - 1 - target.size());
    if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ.") != std::string::npos) continue;
    temporary = source;
    return at;
  }
  return std::string::npos;
}

}  // namespace

// SUPP belongs to someone else and may not be written; the files in it may. The protocol file
// and the drive table are truncated and written in place; a link or a file of two names there
// is refused (error 5, or the table reported as not written) and stays as it was.
TEST(DurableWrites, WritableFileInADirectoryThatIsNot) {
  if (!OtherUserAllowed()) GTEST_SKIP() << "running as root and no setpriv to run as another user";
  struct Case {
    const char* what;
    std::string arg, keys, file;
    int kind;  // 0 a plain file, 1 a link to one elsewhere, 2 a second name of one elsewhere
    int exit;
  } cases[] = {
      {"protocol file", "CX", "", "ZUMK.PRO", 0, 0},
      {"drive table", "BX", "x q Enter", "KXDRIVE.TBL", 0, 0},
      {"protocol file through a link", "CX", "", "ZUMK.PRO", 1, 5},
      {"protocol file of two names", "CX", "", "ZUMK.PRO", 2, 5},
      {"drive table through a link", "BX", "x q Enter", "KXDRIVE.TBL", 1, 65},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Home h;
    std::string path = h.supp + "/" + k.file, elsewhere = h.m.t / "elsewhere";
    const std::string old = "the file as it was";
    WriteFile(k.kind == 0 ? path : elsewhere, old);
    chmod((k.kind == 0 ? path : elsewhere).c_str(), 0666);
    int made = 0;
    if (k.kind == 1) made = symlink(elsewhere.c_str(), path.c_str());
    if (k.kind == 2) made = link(elsewhere.c_str(), path.c_str());
    ASSERT_EQ(made, 0);
    kxtest::RunResult r = h.RunAsOther(k.arg, k.keys);
    EXPECT_EQ(r.exitCode, k.exit) << r.out << r.err;
    if (k.exit == 0) {
      std::string now = ReadFile(path);
      EXPECT_NE(now, old);
      auto bytes = ProtocolFileBytes();
      if (k.arg == "CX") {
        EXPECT_EQ(now, std::string(bytes.begin(), bytes.end()));
      }
      if (k.arg == "BX") {
        EXPECT_EQ(now.substr(now.size() - 6), "120=\r\n");
      }
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
    } else {
      EXPECT_EQ(ReadFile(elsewhere), old);
      if (k.exit == 5) {
        EXPECT_NE(r.err.find("Runtime error 5"), std::string::npos) << r.err;
      }
    }
    for (const std::string& name : kxtest::ListDir(h.supp))
      EXPECT_EQ(name.find(".kx"), std::string::npos) << name;
  }
}

// Under a file-size limit a write comes back short: the run-time's error 101, the old file
// kept, no temporary left.
TEST(DurableWrites, FileSizeLimitIsErrorHundredOne) {
  Home h;
  std::string pro = h.supp + "/ZUMK.PRO";
  WriteFile(pro, "tuned by the sysop");
  kxtest::RunResult r = kxtest::Run(
      {"/bin/sh", "-c", "ulimit -f 0; exec env 'KX!=D:\\ZUMK' \"$0\" CX", kxtest::KxsetupBinary()},
      {{"KXSETUP_KEYS", ""}, {"KXSETUP_DRIVES", "C=" + h.m.c + ";D=" + h.m.d}}, h.m.work);
  EXPECT_EQ(r.exitCode, 101) << r.out << r.err;
  EXPECT_NE(r.err.find("Runtime error 101"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(pro), "tuned by the sysop");
  EXPECT_EQ(kxtest::ListDir(h.supp), std::vector<std::string>{"ZUMK.PRO"});
}

// The order on the disk, as strace sees it: the temporary synced, renamed over the name, the
// directory synced; for the protocol file, the drive table and a COPY target.
TEST(DurableWrites, SyncedBeforeTheRenameAndTheDirectoryAfter) {
  std::string strace = Tool("strace");
  if (strace.empty()) GTEST_SKIP() << "no strace here";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string keys, dir;
  } cases[] = {
      {"protocol file", {kxtest::KxsetupBinary(), "CX"}, "", "SUPP"},
      {"drive table", {kxtest::KxsetupBinary(), "BX"}, "x q Enter", "SUPP"},
      {"COPY", {kxtest::LibexecDir() + "/command", "/C", "COPY", "C:\\WORK\\A.TXT", "D:\\ZUMK"}, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Home h;
    WriteFile(h.m.Work("A.TXT"), "a text to copy\r\n");
    std::string trace = h.m.t / "trace";
    std::vector<std::string> argv = {
        strace, "-f", "-y", "-qq", "-o", trace, "-e", "trace=fsync,rename", Tool("env"), "KX!=D:\\ZUMK"};
    argv.insert(argv.end(), k.argv.begin(), k.argv.end());
    kxtest::Env env = {{"KXSETUP_KEYS", k.keys}, {"KXSETUP_DRIVES", "C=" + h.m.c + ";D=" + h.m.d}};
    // LeakSanitizer cannot work under ptrace; a sanitized build's other checks stay on.
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    kxtest::RunResult r = kxtest::Run(argv, env, h.m.work);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string dir = h.m.Home(k.dir);
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::string text = ReadFile(trace);
    // fsync(N<DIR/.kxP.T.tmp>) ... rename("DIR/.kxP.T.tmp", "DIR/NAME") ... fsync(N<DIR>)
    std::string temporary;
    std::size_t at = FindRenameOfTemporary(text, dir, temporary);
    ASSERT_NE(at, std::string::npos) << text;
    std::size_t synced = text.find("fsync(", 0);
    bool before = false;
    for (; synced != std::string::npos && synced < at; synced = text.find("fsync(", synced + 1)) {
      if (text.compare(text.find('<', synced) + 1, temporary.size(), temporary) == 0) before = true;
    }
    EXPECT_TRUE(before) << "no fsync of " << temporary << " before its rename\n" << text;
    EXPECT_NE(text.find("<" + dir + ">) = 0", at), std::string::npos) << "no fsync of " << dir << " after\n"
                                                                      << text;
  }
}

// A disk that fills up in the middle of a scan (here a file-size limit of 512 bytes on the
// scan's work file, 34 bytes a record): the run ends with error 101 at the record that did
// not fit, right after its log line, not after the last directory of the last drive.
TEST(DurableWrites, ScanRecordsAreWrittenAsFound) {
  Home h;
  for (int i = 0; i < 40; ++i) kxtest::MakeDir(h.m.d + "/DIR" + std::to_string(10 + i));
  kxtest::RunResult r = kxtest::Run(
      {"/bin/sh", "-c", "ulimit -f 1; exec env 'KX!=D:\\ZUMK' \"$0\" BX", kxtest::KxsetupBinary()},
      {{"KXSETUP_KEYS", "x q Enter"}, {"KXSETUP_DRIVES", "C=" + h.m.c + ";D=" + h.m.d}}, h.m.work);
  EXPECT_EQ(r.exitCode, 101) << r.out << r.err;
  // 15 records fill 510 bytes; the 16th is the one that does not fit.
  EXPECT_NE(r.out.find("  16... "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  17... "), std::string::npos) << r.out;
  EXPECT_FALSE(PathExists(h.m.Work("KXDRIVE.TBL")));
}

// A member whose copy fails part-way (a file-size limit of 51200 bytes, inside the first run
// of the copy): the progress line of the one 32768-byte block written whole is drawn, then
// the run-time's error 101 ends the program.
TEST(DurableWrites, ProgressOfTheBlocksWrittenBeforeAFailedWrite) {
  kxtest::Machine m;
  m.DemoPackage();
  WriteFile(m.Work("ZUMEK.LBR"), kxtest::LibraryBytes({{"BIG.DAT", kxtest::Noise(100000, 7)}}));
  kxtest::RunResult r = kxtest::Run(
      {"/bin/sh", "-c", "ulimit -f 100; exec \"$0\" AX", kxtest::KxsetupBinary()},
      {{"KXSETUP_KEYS", kxtest::FirstInstallKeys}, {"KXSETUP_DRIVES", "C=" + m.c + ";D=" + m.d}}, m.work);
  EXPECT_EQ(r.exitCode, 101) << r.out << r.err;
  EXPECT_NE(r.out.find("    BIG.DAT             100000 " + kxtest::Utf8("\xC4\xC4\x10") + "  32768"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(PathExists(m.Home("BIG.DAT")));
}

// A sync that fails (strace makes the first fsync of each thread fail): a disk or a quota
// found full only then is a short write's error 101, anything else the error it was; the file
// that failed keeps its old state (here: none), no temporary is left, and what a run finished
// is whole. The unpacker's members are synced while the next is written, and their failure
// ends the step as the member's own would.
TEST(DurableWrites, AFailedSyncFailsItsFile) {
  std::string strace = Tool("strace");
  if (strace.empty()) GTEST_SKIP() << "no strace here";
  const std::string a = kxtest::Noise(40000, 3), b = "the second member\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string keys, error;
    int exitCode;
    std::string message;  // on stderr, or in the output of COPY
  } cases[] = {
      {"protocol file, disk full", {kxtest::KxsetupBinary(), "CX"}, "", "ENOSPC", 101, "Runtime error 101"},
      {"protocol file, quota", {kxtest::KxsetupBinary(), "CX"}, "", "EDQUOT", 101, "Runtime error 101"},
      {"protocol file, I/O error", {kxtest::KxsetupBinary(), "CX"}, "", "EIO", 5, "Runtime error 5"},
      {"members, disk full",
       {kxtest::KxsetupBinary(), "AX"},
       kxtest::FirstInstallKeys,
       "ENOSPC",
       101,
       "Runtime error 101"},
      {"members, I/O error",
       {kxtest::KxsetupBinary(), "AX"},
       kxtest::FirstInstallKeys,
       "EIO",
       5,
       "Runtime error 5"},
      {"COPY, disk full",
       {kxtest::LibexecDir() + "/command", "/C", "COPY", "C:\\WORK\\A.TXT", "D:\\ZUMK"},
       "",
       "ENOSPC",
       1,
       "Insufficient disk space"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Home h;
    WriteFile(h.m.Work("A.TXT"), "a text to copy\r\n");
    WriteFile(h.m.Work("ZUMEK.LBR"), kxtest::LibraryBytes({{"A.DAT", a}, {"DOCS\\B.TXT", b}, {"C.DAT", a}}));
    std::vector<std::string> argv = {
        strace,        "-f",          "-qq",
        "-o",          "/dev/null",   "-e",
        "trace=fsync", "-e",          "inject=fsync:error=" + k.error + ":when=1",
        Tool("env"),   "KX!=D:\\ZUMK"};
    argv.insert(argv.end(), k.argv.begin(), k.argv.end());
    kxtest::Env env = {{"KXSETUP_KEYS", k.keys}, {"KXSETUP_DRIVES", "C=" + h.m.c + ";D=" + h.m.d}};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    kxtest::RunResult r = kxtest::Run(argv, env, h.m.work);
    if (k.exitCode == 1) {
      EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out << r.err;
    } else {
      EXPECT_EQ(r.exitCode, k.exitCode) << r.out << r.err;
      EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(PathExists(h.m.Home("SUPP/ZUMK.PRO")));
    EXPECT_FALSE(PathExists(h.m.Home("A.TXT")));
    std::vector<std::string> failed;
    for (const auto& [rel, data] :
         std::vector<std::pair<std::string, std::string>>{{"A.DAT", a}, {"DOCS/B.TXT", b}, {"C.DAT", a}}) {
      if (!PathExists(h.m.Home(rel))) {
        failed.push_back(rel);
        continue;
      }
      EXPECT_EQ(ReadFile(h.m.Home(rel)), data) << rel << " is there but not whole";
    }
    if (std::string(k.argv[1]) == "AX") {
      EXPECT_FALSE(failed.empty()) << "every member is there after a failed sync";
    }
    for (const std::string& dir : {h.m.Home(), h.m.Home("SUPP"), h.m.Home("DOCS")}) {
      if (!PathExists(dir)) continue;
      for (const std::string& name : kxtest::ListDir(dir))
        EXPECT_NE(name.rfind(".kx", 0), 0u) << "temporary left in " << dir << ": " << name;
    }
  }
}

// A close that fails on a file written in place (the owner stamp in KX.EXE; a preloaded shim
// fails it once the kernel has closed): a disk or quota found full only then is a short
// write's error 101, anything else the error it was, as for a failed sync.
TEST(DurableWrites, AFailedCloseOfAWrittenFileIsItsWriteError) {
  struct Case {
    int err, exitCode;
  } cases[] = {{ENOSPC, 101}, {EDQUOT, 101}, {EIO, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.err);
    kxtest::Machine m;
    m.DemoPackage();
    m.Run({"AX"}, kxtest::FirstInstallKeys, {},
          kxtest::Preloading("fail_calls",
                             {{"KX_FAIL", "close:/ZUMK/KX.EXE:" + std::to_string(k.err) + ":0"}}));
    EXPECT_EQ(m.result.exitCode, k.exitCode) << m.result.out << m.result.err;
    EXPECT_NE(m.result.err.find("Runtime error " + std::to_string(k.exitCode)), std::string::npos)
        << m.result.err;
    EXPECT_FALSE(PathExists(m.Home("ULS/ZUMK15.ZIP")));
  }
}
