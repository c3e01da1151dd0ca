// One host call that fails on one file, end to end: a preloaded shim (tests/shims/fail_calls)
// fails it as a disk or a host that goes wrong there would, and the run ends as the program's
// rules say. Beside them, faults made with files alone: a tree directory that is a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "package/owner_stamp.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

namespace fs = std::filesystem;

constexpr const char* Install = kxtest::FirstInstallKeys;

// The settings that preload the shim with its fault.
kxtest::Env Failing(const std::string& fault) {
  return kxtest::Preloading("fail_calls", {{"KX_FAIL", fault}});
}

std::string Fault(const char* call, const std::string& suffix, int err, int after = 0) {
  return std::string(call) + ":" + suffix + ":" + std::to_string(err) + ":" + std::to_string(after);
}

void ExpectRuntimeError(const kxtest::Machine& m, int code) {
  EXPECT_EQ(m.result.exitCode, code) << m.result.out << m.result.err;
  EXPECT_NE(m.result.err.find("Runtime error " + std::to_string(code)), std::string::npos) << m.result.err;
}

}  // namespace

// After the drive table the board program of the current directory is started. One that is
// not there is passed over; one the host fails to look at (an I/O error, a refusal) is no
// missing program: the run ends with the DOS error, and nothing is started.
TEST(FailingCalls, ABoardProgramThatCannotBeLookedAtIsNoMissingOne) {
  struct Case {
    const char* what;
    int err;    // of the stat of C:\WORK\KX.EXE; 0: none
    int after;  // looks that went well before
    int exit;
    bool started;
  } cases[] = {
      {"looked at", 0, 0, 0, true},
      {"not there", ENOENT, 0, 0, false},
      {"an I/O error", EIO, 0, 5, false},
      {"a refusal", EACCES, 0, 5, false},
      {"an I/O error when it is looked at as a program", EIO, 1, 5, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    kxtest::Machine m;
    for (const char* sub : {"SUPP", "ULS", "DLS"}) kxtest::MakeDir(m.Home(sub));
    WriteFile(m.Home("KX.EXE"), "the board of the installation");
    WriteFile(m.Home("SUPP/KXDRIVE.TBL"), "UL=D:\\ZUMK\\ULS\\\r\nDL=D:\\ZUMK\\DLS\\\r\n");
    kxtest::MakeDir(m.work);
    std::string record = m.root + "/started";
    WriteFile(m.Work("KX.EXE"), "#!/bin/sh\necho \"$@\" > '" + record + "'\n");
    chmod(m.Work("KX.EXE").c_str(), 0755);
    kxtest::Env extra = k.err ? Failing(Fault("stat", "/WORK/KX.EXE", k.err, k.after)) : kxtest::Env{};
    extra["KX!"] = "D:\\ZUMK";
    m.Run({"BX"}, "x m Down m q Enter", {}, extra);
    if (k.exit == 0) {
      EXPECT_EQ(m.result.exitCode, 0) << m.result.out << m.result.err;
    } else {
      ExpectRuntimeError(m, k.exit);
    }
    EXPECT_EQ(PathExists(record), k.started);
    if (k.started) {
      EXPECT_EQ(ReadFile(record), "C\n");
    }
  }
}

// The two fields of the owner slot go out in one write: with every write to KX.EXE after the
// first failing, the stamp is whole; with the first failing, the program stays as unpacked.
TEST(FailingCalls, TheOwnerStampIsOneWrite) {
  for (int after : {0, 1}) {
    SCOPED_TRACE(after);
    kxtest::Machine m;
    m.DemoPackage();
    m.Run({"AX"}, Install, {}, Failing(Fault("write", "/ZUMK/KX.EXE", ENOSPC, after)));
    OwnerSlotFields fields;
    ASSERT_EQ(ReadOwnerSlot(ReadFile(m.Home("KX.EXE")), fields), OwnerSlotState::Held);
    if (after == 0) {
      ExpectRuntimeError(m, 101);
      EXPECT_NE(fields.owner.View(), "JANE SYSOP");
    } else {
      EXPECT_EQ(m.result.exitCode, 0) << m.result.out << m.result.err;
      EXPECT_EQ(fields.owner.View(), "Jane Sysop");
    }
  }
}

// A directory of the tree that could not be made and is not there after (a file has its name)
// ends the install before anything goes into the tree; one that is there already is none.
TEST(FailingCalls, ATreeDirectoryThatIsAFileEndsTheInstall) {
  for (const char* sub : {"SUPP", "LOGS"}) {
    SCOPED_TRACE(sub);
    kxtest::Machine m;
    m.DemoPackage();
    kxtest::MakeDir(m.Home());
    WriteFile(m.Home(sub), "a file where the directory goes");
    m.Run({"AX"}, Install);
    ExpectRuntimeError(m, 5);
    EXPECT_EQ(ReadFile(m.Home(sub)), "a file where the directory goes");
    EXPECT_FALSE(PathExists(m.Home("KX.EXE")));
    EXPECT_FALSE(PathExists(m.Home("ULS/ZUMK15.ZIP")));
  }
}

// A close that fails has closed the file all the same (as on Linux). Of a file that was only
// read nothing is lost: the install goes on to its end. Of the board program just stamped in
// place, what the host had not stored may be lost: a failed write, and the run ends with it.
TEST(FailingCalls, AFailedCloseIsAFailedWriteOnlyForAFileWritten) {
  struct Case {
    const char* suffix;
    int exit;
  } cases[] = {{"/WORK/ZUMEK.LBR", 0}, {"/ZUMK/SUPP/MENU.TXT", 0}, {"/ZUMK/KX.EXE", 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.suffix);
    kxtest::Machine m;
    m.DemoPackage();
    m.Run({"AX"}, Install, {}, Failing(Fault("close", k.suffix, EIO)));
    if (k.exit == 0) {
      EXPECT_EQ(m.result.exitCode, 0) << m.result.out << m.result.err;
      EXPECT_TRUE(m.Shows(" This completes the setup process."));
    } else {
      ExpectRuntimeError(m, k.exit);
      EXPECT_FALSE(PathExists(m.Home("ULS/ZUMK15.ZIP")));
    }
  }
}
