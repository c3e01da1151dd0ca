// valgrind's memcheck over an unattended install and a drive table build: no invalid read or
// write, no use of an undefined value, no leak, in kxsetup and in the command interpreter and
// archiver it runs (the board program and the host's own tools are not looked at). Skipped
// without valgrind, and in a sanitized build, which valgrind cannot run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::ReadFile;
using kxtest::TempDir;

namespace {

namespace fs = std::filesystem;

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string Valgrind() {
  for (const char* p : {"/usr/bin/valgrind", "/usr/local/bin/valgrind"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

// Runs kxsetup under memcheck, one log per process; returns the logs' names and texts.
std::vector<std::pair<std::string, std::string>> Memcheck(const std::string& arg, const std::string& keys,
                                                          const std::string& drives, const std::string& cwd,
                                                          const std::string& logs, kxtest::RunResult& result,
                                                          const std::string& home = {}) {
  kxtest::MakeDir(logs);
  std::vector<std::string> argv = {Valgrind(),
                                   "--error-exitcode=99",
                                   "--leak-check=full",
                                   "--errors-for-leak-kinds=definite,indirect,possible",
                                   "--trace-children=yes",
                                   "--trace-children-skip=*/KX.EXE,/bin/*,/usr/bin/*,/sbin/*,/usr/sbin/*",
                                   "--log-file=" + logs + "/vg.%p",
                                   kxtest::KxsetupBinary(),
                                   arg};
  kxtest::Env env = {{"KXSETUP_KEYS", keys}, {"KXSETUP_DRIVES", drives}};
  if (!home.empty()) env["KX!"] = home;
  result = kxtest::Run(argv, env, cwd, {}, 280);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::directory_iterator(logs))
    out.emplace_back(e.path().string(), ReadFile(e.path().string()));
  return out;
}

// Every process that ended under memcheck reports no error; one that was forked and then
// started a program that is not looked at (the board, a host tool) has a log without summary.
void ExpectClean(const std::vector<std::pair<std::string, std::string>>& logs, std::size_t atLeast) {
  std::size_t summaries = 0;
  for (const auto& [name, text] : logs) {
    if (text.find("ERROR SUMMARY: 0 errors") != std::string::npos) {
      ++summaries;
      continue;
    }
    EXPECT_EQ(text.find("ERROR SUMMARY"), std::string::npos) << name << "\n" << text;
    for (const char* error :
         {"Invalid ", "uninitialised", "lost in loss record", "Mismatched", "Syscall param"}) {
      EXPECT_EQ(text.find(error), std::string::npos) << name << "\n" << text;
    }
  }
  EXPECT_GE(summaries, atLeast) << "processes looked at";
}

}  // namespace

TEST(Valgrind, UnattendedInstall) {
  if (Valgrind().empty()) GTEST_SKIP() << "no valgrind";
  if (Sanitized()) GTEST_SKIP() << "a sanitized build does not run under valgrind";
  kxtest::Machine m;
  m.DemoPackage();
  kxtest::RunResult r;
  auto logs = Memcheck("AX", "y \"Jane Sysop\" Enter d y Enter m Down m q Enter Enter",
                       *m.env.at("KXSETUP_DRIVES"), m.work, m.root + "/logs", r);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(kxtest::PathExists(m.Home("ULS/ZUMK15.ZIP")));
  EXPECT_TRUE(kxtest::PathExists(m.Home("SUPP/KXDRIVE.TBL")));
  // kxsetup, and the interpreter and the archiver for the three archive lines and two copies.
  ExpectClean(logs, 9);
}

TEST(Valgrind, DriveTableBuild) {
  if (Valgrind().empty()) GTEST_SKIP() << "no valgrind";
  if (Sanitized()) GTEST_SKIP() << "a sanitized build does not run under valgrind";
  TempDir t;
  for (const char* d :
       {"BBS/ULS", "BBS/DLS", "BBS/SUPP", "FILES/ONE", "FILES/TWO", "DEEP/AAAAAAAA/BBBBBBBB/CCCCCCCC"}) {
    kxtest::MakeDir(t / ("c/" + std::string(d)));
  }
  kxtest::RunResult r;
  // Mark two, make one the download path, scroll to the end and back, save.
  auto logs = Memcheck("BX", "Enter m Down Down m d End Home PgDn PgUp q y", "C=" + (t / "c"), t / "c/BBS",
                       t / "logs", r, "C:\\BBS");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string table = ReadFile(t / "c/BBS/SUPP/KXDRIVE.TBL");
  EXPECT_EQ(table.substr(0, 3), "UL=");
  EXPECT_NE(table.find("002=C:"), std::string::npos) << table.substr(0, 200);
  ExpectClean(logs, 1);
}
