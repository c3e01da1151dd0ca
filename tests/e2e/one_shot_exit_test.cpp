// What a one-shot run tells a script: an action that reported a failure on screen ends the run
// with 65 and the screen's words on stderr; the same failure at the menu ends as before.
#include <gtest/gtest.h>

#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"

namespace {

const std::string Install = kxtest::FirstInstallKeys;

struct Failure {
  const char* what;
  void (*prepare)(kxtest::Machine&);
  kxtest::Env env;
  std::string message;  // on stderr after "kxsetup: "
};

const Failure Failures[] = {
    {"no package library",
     [](kxtest::Machine&) {},
     {},
     "Sorry, cannot find the library file, ZUMEK.LBR! (5)"},
    {"a library that cannot be unpacked",
     [](kxtest::Machine& m) {  // a member that would leave the board's directory
       kxtest::WriteFile(m.Work("ZUMEK.LBR"), kxtest::LibraryBytes({{"..\\KX.EXE", "x"}}));
     },
     {},
     "Sorry, unable to unpack the library file, ZUMEK.LBR! (10)"},
    {"an archive that cannot be made",
     [](kxtest::Machine& m) { m.DemoPackage(); },
     {{"COMSPEC", "C:\\NONE.COM"}},
     "Sorry, unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP! (20)"},
};

TEST(OneShotExit, AFailedInstallEndsWith65AndSaysWhy) {
  for (const Failure& f : Failures) {
    SCOPED_TRACE(f.what);
    kxtest::Machine m;
    f.prepare(m);
    const kxtest::RunResult& r = m.Run({"AX"}, Install, {}, f.env);
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_EQ(r.err, "kxsetup: " + f.message + "\n");
    EXPECT_TRUE(m.Shows(" Sorry, ")) << "no problem screen";
    // The closing lines are still printed on stdout, as after any run.
    EXPECT_NE(r.out.find("Keep the Faith!"), std::string::npos) << r.out;
  }
}

// The same failures in a session (an argument of one letter, or the menu) end with 0 and
// nothing on stderr: the sysop saw the screen.
TEST(OneShotExit, InASessionTheFailureEndsAsBefore) {
  for (const Failure& f : Failures) {
    SCOPED_TRACE(f.what);
    for (const auto& [args, keys] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"A"}, Install + " d"}, {{}, "a " + Install + " d"}}) {
      kxtest::Machine m;
      f.prepare(m);
      const kxtest::RunResult& r = m.Run(args, keys, {}, f.env);
      EXPECT_EQ(r.exitCode, 0) << (args.empty() ? "menu" : args[0]);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(m.Shows(" Sorry, "));
    }
  }
}

// A one-shot run that did its work ends with 0, the failure of an earlier action of the same
// kind notwithstanding: nothing is left over between runs.
TEST(OneShotExit, WorkDoneIsZero) {
  kxtest::Machine m;
  m.DemoPackage();
  EXPECT_EQ(m.Run({"AX"}, Install).exitCode, 0) << m.result.err;
  EXPECT_EQ(m.result.err, "");
  for (const char* arg : {"BX", "CX"}) {
    const kxtest::RunResult& r = m.Run({arg}, "Enter q", m.Home(), {{"KX!", "D:\\ZUMK"}});
    EXPECT_EQ(r.exitCode, 0) << arg << r.err;
    EXPECT_EQ(r.err, "") << arg;
  }
}

}  // namespace
