// kxlbr driven from outside, and the demo package the build makes with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/globals.h"
#include "package/library_unpacker.h"
#include "package/owner_stamp.h"
#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"
#include "tests/support/unprivileged.h"

using kxtest::LibraryRecord;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::RunResult;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

// The path is taken from the build directory, so the tests drive the kxlbr that was just built and
// not one found along PATH.
std::string Kxlbr() { return kxtest::BuildDir() + "/bin/kxlbr"; }

// Runs the real program with the given arguments and returns its exit code, stdout and stderr. An
// empty cwd is the default, so a test that uses relative names has to pass a directory of its own.
RunResult Lbr(const std::vector<std::string>& args, const std::string& cwd = {}) {
  std::vector<std::string> argv{Kxlbr()};
  argv.insert(argv.end(), args.begin(), args.end());
  return kxtest::Run(argv, {}, cwd);
}

// One round trip through all three commands: pack from a lower-case host tree, list, then unpack
// to the names the library holds. The table and the data are compared byte for byte in between.
TEST(Kxlbr, PackListUnpack) {
  TempDir tmp;
  kxtest::MakeDir(tmp / "src/docs");
  // Different lengths and different letters, so that swapped members or a wrong offset would show
  // in the comparison.
  std::string one(300, 'k'), two(50, 'r');
  WriteFile(tmp / "src/kx.exe", one);
  WriteFile(tmp / "src/docs/readme.txt", two);

  // The second name is given with a backslash although the host file lies at src/docs/readme.txt:
  // pack has to translate the separator and find the lower-case file, yet store the name in
  // capitals.
  RunResult packed = Lbr({"pack", tmp / "Z.LBR", tmp / "src", "kx.exe", "docs\\readme.txt"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // The worked example of the format: names as DOS spells them, zeros behind them.
  EXPECT_EQ(ReadFile(tmp / "Z.LBR"), LibraryRecord("", 2) + LibraryRecord("KX.EXE", 300) +
                                         LibraryRecord("DOCS\\README.TXT", 50) + one + two);

  RunResult listed = Lbr({"list", tmp / "Z.LBR"});
  EXPECT_EQ(listed.exitCode, 0);
  // A record takes 45 bytes, and the header is a record too: 3 * 45 + 300 + 50 = 485.
  EXPECT_NE(listed.out.find("2 members, 485 bytes"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("        300  KX.EXE\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("         50  DOCS\\README.TXT\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\naccepted\n"), std::string::npos) << listed.out;

  RunResult unpacked = Lbr({"unpack", tmp / "Z.LBR", tmp / "out"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_EQ(ReadFile(tmp / "out/KX.EXE"), one);
  EXPECT_EQ(ReadFile(tmp / "out/DOCS/README.TXT"), two);
  // The execute bit has to be set on unpacking, since the library's record holds just a name and a
  // size.
  EXPECT_EQ(access((tmp / "out/KX.EXE").c_str(), X_OK), 0);
}

// Each entry breaks one rule of the format. The count is read as a signed 16-bit number, so 0xFFFF
// is reported as -1, and a size of 0xFFFFFFF0 counts as negative in 32 bits. Duplicates are found
// on the resolved path: ".\KX.EXE" and "./\kx.exe" both name KX.EXE, whatever the separators, dots
// and case.
TEST(Kxlbr, ListAndUnpackRefuseWhatKxsetupRefuses) {
  struct Case {
    // The wording both commands must give: list prints it on stdout after "rejected: ", unpack has
    // it somewhere on stderr.
    std::string reason;
    std::string bytes;
  } cases[] = {
      {"member count 31 is outside 0 to 30", LibraryRecord("", 31)},
      {"member count -1 is outside 0 to 30", LibraryRecord("", 0xFFFF)},
      {"member 1 (" + std::string(40, 'N') + "): name longer than 40 characters",
       LibraryRecord("", 1) + LibraryRecord(std::string(40, 'N'), 1, 41) + "x"},
      {"member 2 (B): negative size",
       LibraryRecord("", 2) + LibraryRecord("A", 1) + LibraryRecord("B", 0xFFFFFFF0u) + "x"},
      {"member 1 (\\X): name is not a relative path", LibraryRecord("", 1) + LibraryRecord("\\X", 1) + "x"},
      {"member 1 (C:X): name is not a relative path", LibraryRecord("", 1) + LibraryRecord("C:X", 1) + "x"},
      {"member 1 (A\\..\\B): name is not a relative path",
       LibraryRecord("", 1) + LibraryRecord("A\\..\\B", 1) + "x"},
      {"member 1 (A/../../B): name is not a relative path",
       LibraryRecord("", 1) + LibraryRecord("A/../../B", 1) + "x"},
      {"members 1 and 2 name the same file",
       LibraryRecord("", 2) + LibraryRecord("KX.EXE", 1) + LibraryRecord(".\\KX.EXE", 1) + "xy"},
      {"members 1 and 2 name the same file",
       LibraryRecord("", 2) + LibraryRecord("KX.EXE", 1) + LibraryRecord("./\\kx.exe", 1) + "xy"},
      {"shorter than its header: kxsetup stops with run-time error 100", LibraryRecord("", 1).substr(0, 44)},
      {"shorter than its table: kxsetup stops with run-time error 100",
       LibraryRecord("", 2) + LibraryRecord("A", 1)},
  };
  // A fresh directory for each case, so the check that "out" is absent cannot be upset by an
  // earlier case.
  for (const Case& c : cases) {
    TempDir tmp;
    WriteFile(tmp / "BAD.LBR", c.bytes);
    RunResult listed = Lbr({"list", tmp / "BAD.LBR"});
    EXPECT_EQ(listed.exitCode, 1) << c.reason;
    EXPECT_NE(listed.out.find("rejected: " + c.reason + "\n"), std::string::npos) << listed.out;
    RunResult unpacked = Lbr({"unpack", tmp / "BAD.LBR", tmp / "out"});
    EXPECT_EQ(unpacked.exitCode, 1) << c.reason;
    EXPECT_NE(unpacked.err.find(c.reason), std::string::npos) << unpacked.err;
    // The whole table is judged before the target directory is made, so a bad second member does
    // not leave the first one behind.
    EXPECT_FALSE(PathExists(tmp / "out")) << c.reason;
  }
}

// Missing data is no fault of the table, so list accepts such a library with a note while unpack
// fails, after writing what there is.
TEST(Kxlbr, DataEndingEarly) {
  TempDir tmp;
  // The table promises 10 + 5 = 15 bytes and 5 follow, hence 10 bytes early. A gets all five, and
  // B, which starts past the end, is left empty.
  WriteFile(tmp / "CUT.LBR", LibraryRecord("", 2) + LibraryRecord("A", 10) + LibraryRecord("B", 5) + "12345");
  RunResult listed = Lbr({"list", tmp / "CUT.LBR"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.out.find("note: data ends 10 bytes early"), std::string::npos) << listed.out;
  RunResult unpacked = Lbr({"unpack", tmp / "CUT.LBR", tmp / "out"});
  EXPECT_EQ(unpacked.exitCode, 1);
  EXPECT_EQ(ReadFile(tmp / "out/A"), "12345");
  EXPECT_EQ(ReadFile(tmp / "out/B"), "");
}

// A member whose write fails (a file-size limit of 51200 bytes) leaves the older file under
// its name, whole, and no temporary; the members before it are in place.
TEST(Kxlbr, UnpackThatFailsKeepsTheOlderMember) {
  TempDir tmp;
  // A.TXT fits under the limit and comes first; B.DAT with its 100000 bytes runs into it partway
  // through.
  WriteFile(tmp / "P.LBR", kxtest::LibraryBytes({{"A.TXT", "first"}, {"B.DAT", kxtest::Noise(100000, 3)}}));
  kxtest::MakeDir(tmp / "out");
  WriteFile(tmp / "out/B.DAT", "the older B");
  // The limit is set in a shell of its own so that it does not bind the test process. After -c the
  // first argument becomes $0, here the program, and the next two become $1 and $2.
  RunResult r = kxtest::Run({"/bin/sh", "-c", "ulimit -f 100; exec \"$0\" unpack \"$1\" \"$2\"", Kxlbr(),
                             tmp / "P.LBR", tmp / "out"},
                            {});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(ReadFile(tmp / "out/A.TXT"), "first");
  EXPECT_EQ(ReadFile(tmp / "out/B.DAT"), "the older B");
  // An exact listing, so a leftover temporary under whatever name would fail it.
  EXPECT_EQ(kxtest::ListDir(tmp / "out"), (std::vector<std::string>{"A.TXT", "B.DAT"}));
}

// A directory kxlbr may not write, a member's file in it that it may: a plain file of one name
// is truncated and written in place (the same file, the new bytes); a link, a second name of a
// file elsewhere, a read-only file or no file at all is refused and nothing changes.
TEST(Kxlbr, UnpackIntoADirectoryItMayNotWrite) {
  if (kxtest::RerunUnprivileged()) return;  // root writes every directory
  struct Case {
    const char* what;
    int kind;  // 0 a plain file, 1 a link to one elsewhere, 2 a second name of one, 3 read-only, 4 none
    // The exit code expected of unpack; 0 also selects the checks for a file written in place.
    int exit;
  } cases[] = {{"a plain file", 0, 0},
               {"a link", 1, 1},
               {"a second name", 2, 1},
               {"a read-only file", 3, 1},
               {"no file", 4, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir tmp;
    WriteFile(tmp / "P.LBR", kxtest::LibraryBytes({{"M.TXT", "the member"}}));
    kxtest::MakeDir(tmp / "out");
    std::string path = tmp / "out/M.TXT", elsewhere = tmp / "ELSEWHERE";
    const std::string old = "the file as it was";
    // For the link and the second name the old bytes go to ELSEWHERE, and M.TXT is then made to
    // lead there. With kind 4 nothing is written at all.
    if (k.kind != 4) WriteFile(k.kind == 1 || k.kind == 2 ? elsewhere : path, old);
    // Stays 0 for the kinds that make no link, so one assertion serves all five.
    int made = 0;
    if (k.kind == 1) made = symlink(elsewhere.c_str(), path.c_str());
    if (k.kind == 2) made = link(elsewhere.c_str(), path.c_str());
    ASSERT_EQ(made, 0);
    if (k.kind == 3) chmod(path.c_str(), 0444);
    // Taken with lstat, so a link would be described itself and not its target. For kind 4 the
    // call fails and the zeros stay, which does no harm because the inode is compared just where
    // unpack succeeds.
    struct stat before {};
    lstat(path.c_str(), &before);
    // The directory is closed only now, because the file and the links above need write permission
    // in it to be created. No assertion that could return stands between this and the chmod that
    // opens it again.
    chmod((tmp / "out").c_str(), 0555);
    RunResult r = Lbr({"unpack", tmp / "P.LBR", tmp / "out"});
    chmod((tmp / "out").c_str(), 0755);
    EXPECT_EQ(r.exitCode, k.exit) << r.out << r.err;
    if (k.exit == 0) {
      EXPECT_EQ(ReadFile(path), "the member");
      struct stat after {};
      ASSERT_EQ(lstat(path.c_str(), &after), 0);
      // The same inode shows that the file was rewritten in place; a new file renamed over it
      // would have another number.
      EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
      EXPECT_FALSE(r.err.empty());
      // With no file there is nothing to read, so kind 4 compares the old text with itself. The
      // next line does the same for the kinds without a file elsewhere.
      EXPECT_EQ(k.kind == 4 ? old : ReadFile(path), old);
      EXPECT_EQ(k.kind == 1 || k.kind == 2 ? ReadFile(elsewhere) : old, old);
    }
    EXPECT_EQ(kxtest::ListDir(tmp / "out"),
              k.kind == 4 ? std::vector<std::string>{} : std::vector<std::string>{"M.TXT"});
  }
}

// Each list of names must fail for its own reason, with exit code 1 and not the 64 of wrong usage,
// and without leaving a library. A.TXT is the one source file there is, so the clashes of
// "a.txt/B" and "SUB\B.TXT" have to be noticed from the names before the missing files are. "SUB."
// clashes with the directory SUB because the trailing dot does not count.
TEST(Kxlbr, PackRefusals) {
  TempDir tmp;
  kxtest::MakeDir(tmp / "src");
  WriteFile(tmp / "src/A.TXT", "a");
  // One more than the limit of 30. The names are also all alike, but the message expected is the
  // one about the count.
  std::vector<std::string> many(31, "A.TXT");
  struct Case {
    std::vector<std::string> names;
    const char* message;
  } cases[] = {
      {{"../A.TXT"}, "not a relative path"},
      {{"C:A.TXT"}, "not a relative path"},
      {{"/A.TXT"}, "not a relative path"},
      {{"LONGERNAME.TXT"}, "not a DOS 8.3 path"},
      {{"MISSING.TXT"}, "No such file"},
      {{"A.TXT", "a.txt"}, "named twice"},
      {{"A.TXT", "./a.txt"}, "named twice"},
      {many, "at most 30 members"},
      {{"A.TXT", "a.txt/B"}, "a file of that name and a directory of it"},
      {{"SUB\\B.TXT", "SUB."}, "a file of that name and a directory of it"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"pack", tmp / "OUT.LBR", tmp / "src"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult r = Lbr(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(PathExists(tmp / "OUT.LBR")) << c.message;
  }
}

TEST(Kxlbr, Usage) {
  // No command, too few arguments for two known commands, and an unknown command: all end with 64,
  // the customary code for a usage error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"list"}, {"unpack", "X"}, {"pack", "X"}, {"frob", "X", "Y"}}) {
    RunResult r = Lbr(args);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(r.err.find("usage: kxlbr"), std::string::npos);
  }
  EXPECT_EQ(Lbr({"--help"}).exitCode, 0);
  for (const char* help : {"-h", "--help"}) {
    RunResult r = Lbr({help});
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_NE(r.out.find("usage: kxlbr"), std::string::npos) << help;
  }
  for (const char* version : {"-V", "--version"}) {
    RunResult r = Lbr({version});
    EXPECT_EQ(r.exitCode, 0) << version;
    // Compared whole, so nothing else may be printed; the two escaped bytes are the UTF-8 form of
    // ß.
    EXPECT_EQ(r.out, "kxlbr v1.5\xC3\x9F (Kravix! Zumek package library tool)\n") << version;
  }
  // Neither file nor member names begin with '-': such an argument is a wrong option.
  kxtest::TempDir d;
  // The runs start in the empty directory d, so a file wrongly made for "X.LBR" or "-f" would land
  // there and be caught by the listing at the end. In the last entry the valid --version must not
  // print before the bad option is refused.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"-x"}, {"list", "-v"}, {"pack", "X.LBR", d.path, "-f"}, {"--version", "-q"}}) {
    RunResult r = Lbr(args, d.path);
    EXPECT_EQ(r.exitCode, 64) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_NE(r.err.find("usage: kxlbr"), std::string::npos) << args.back();
  }
  EXPECT_TRUE(kxtest::ListDir(d.path).empty());
}

// Wrong usage changes nothing: pack without a name leaves an existing library byte for byte,
// and an unknown command is named.
TEST(Kxlbr, UsageChangesNothingAndNamesTheCommand) {
  TempDir tmp;
  kxtest::MakeDir(tmp / "src");
  WriteFile(tmp / "src/A.TXT", "a");
  ASSERT_EQ(Lbr({"pack", tmp / "Z.LBR", tmp / "src", "A.TXT"}).exitCode, 0);
  std::string before = ReadFile(tmp / "Z.LBR");
  RunResult r = Lbr({"pack", tmp / "Z.LBR", tmp / "src"});
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_NE(r.err.find("pack needs at least one NAME"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(tmp / "Z.LBR"), before);
  EXPECT_EQ(kxtest::ListDir(tmp.path).size(), 2U);  // no temporary left beside it
  // The same mistake with a library that does not exist yet: none may be created.
  RunResult fresh = Lbr({"pack", tmp / "NEW.LBR", tmp / "src"});
  EXPECT_EQ(fresh.exitCode, 64);
  EXPECT_FALSE(PathExists(tmp / "NEW.LBR"));

  // "LIST" is here because commands, unlike member names, are matched by case.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"frob"}, {"frob", "X", "Y"}, {"LIST", "X"}}) {
    RunResult u = Lbr(args);
    EXPECT_EQ(u.exitCode, 64) << args[0];
    EXPECT_NE(u.err.find("kxlbr: unknown command " + args[0] + "\n"), std::string::npos) << u.err;
  }
  // A known command with the wrong arguments is not called unknown.
  EXPECT_EQ(Lbr({"list"}).err.find("unknown command"), std::string::npos);
}

TEST(DemoPackage, WorkDirectoryFiles) {
  for (const char* f : kxtest::DemoPackageFiles) {
    EXPECT_TRUE(PathExists(kxtest::DemoPackageFile(f))) << f << " missing: build the demo target";
  }
  RunResult listed = Lbr({"list", kxtest::DemoPackageFile("ZUMEK.LBR")});
  EXPECT_EQ(listed.exitCode, 0) << listed.out;
  // The two spaces before and the line end after pin the whole name, so a longer name that merely
  // contains it does not pass.
  for (const char* m : {"  KX.EXE\n", "  DOCS\\README.TXT\n", "  DOCS\\KXBUCKS\n", "  SUPP\\MENU.TXT\n"}) {
    EXPECT_NE(listed.out.find(m), std::string::npos) << listed.out;
  }
  // A note, such as the one for data that ends early, would still exit with 0, so it is ruled out
  // separately.
  EXPECT_EQ(listed.out.find("note:"), std::string::npos) << listed.out;
}

// The board program of the demo runs as a shell script, both as packed and once stamped.
TEST(DemoPackage, BoardProgramRunsBeforeAndAfterTheStamp) {
  TempDir tmp;
  std::string home = tmp / "ZUMK";
  // The empty string comes first because it makes the home directory the others lie in.
  for (const char* d : {"", "/ULS", "/DLS", "/SUPP", "/LOGS", "/DOCS"}) kxtest::MakeDir(home + d);
  WriteFile(tmp / "ZUMEK.LBR", ReadFile(kxtest::DemoPackageFile("ZUMEK.LBR")));
  kxtest::StartMachine("", "C=" + tmp.path);
  // The DOS spelling of the directory in home, since drive C is tmp.path. It has to be set before
  // the unpacking that uses it.
  HomeDir = "C:\\ZUMK\\";
  ASSERT_TRUE(UnpackLibrary());

  RunResult before = kxtest::Run({"/bin/sh", home + "/KX.EXE", "C"}, {}, tmp.path);
  EXPECT_EQ(before.exitCode, 0) << before.err;
  EXPECT_NE(before.out.find("Registered to: Zumek Demo"), std::string::npos) << before.out;

  std::string packed = ReadFile(home + "/KX.EXE");
  OwnerName = "Test Sysop";
  ASSERT_TRUE(StampOwnerName());
  // The stamp overwrites a slot of fixed size. The length must not change, as the program's last
  // two bytes tell where that slot lies.
  EXPECT_EQ(ReadFile(home + "/KX.EXE").size(), packed.size());

  // Started from DOCS this time, with an argument that contains a space. The log must still be the
  // one under home, and the brackets in it show that "two words" arrived as one argument.
  RunResult after = kxtest::Run({"/bin/sh", home + "/KX.EXE", "C", "two words"}, {}, home + "/DOCS");
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_NE(after.out.find("Registered to: Test Sysop"), std::string::npos) << after.out;
  // Read once after both runs: the lines of the first must still be there, so the program appends
  // to its log.
  std::string log = ReadFile(home + "/LOGS/KXRUN.LOG");
  EXPECT_NE(log.find("args 1 [C]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("cwd " + tmp.path + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("args 2 [C] [two words]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("cwd " + home + "/DOCS\n"), std::string::npos) << log;

  // The name is stamped in code page 437 and shown in the terminal's characters.
  OwnerName = "Zo\x89 Sysop";
  // This stamps over a program already stamped, so the shorter name must replace "Test Sysop"
  // completely.
  ASSERT_TRUE(StampOwnerName());
  // 0x89 is ë in code page 437. A UTF-8 locale gets it as the bytes C3 AB, and the plain C locale,
  // which has no such character, gets an e.
  struct Case {
    const char* locale;
    const char* shown;
  } cases[] = {{"C.UTF-8", "Zo\xC3\xAB Sysop"}, {"C", "Zoe Sysop"}};
  // LC_ALL overrides the other locale settings, so the result does not depend on the environment
  // the tests are started from.
  for (const Case& c : cases) {
    RunResult r =
        kxtest::Run({"/bin/sh", home + "/KX.EXE", "C"}, {{"LC_ALL", c.locale}, {"LANG", c.locale}}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The line end right after the name shows that the blanks filling up the slot are not printed.
    EXPECT_NE(r.out.find(std::string("Registered to: ") + c.shown + "\n"), std::string::npos)
        << c.locale << r.out;
  }
}

}  // namespace
