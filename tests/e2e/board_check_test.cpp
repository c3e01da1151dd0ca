// kxsetup --check on an installed board: every point ok on a whole one, and the line that
// tells each damage (a member gone or changed, the archive cut, the stamp spoilt, a table path
// gone); it writes nothing, takes no lock, and refuses a directory that holds no board.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/machine.h"

using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

// A board installed on D:\ZUMK from C:\WORK, with C:\FILES\AREA1 in its drive table.
struct Board : kxtest::Machine {
  // Installs through the program itself, so the checks below judge what a real install leaves. The
  // marked directory is made before the run, because its path goes into the drive table as entry
  // 001. A failed install is only recorded here: gtest's fatal assertions cannot be used in a
  // constructor, so the test body still runs.
  Board() {
    DemoPackage();
    kxtest::MakeDir(c + "/FILES/AREA1");
    const kxtest::RunResult& r =
        Run({"--install", "--owner", "Jane Sysop", "--drive", "d", "--mark", "C:\\FILES\\AREA1", "--yes"}, "",
            {}, {{"KXSETUP_KEYS", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  // Works on a copy of the machine's settings, in which an entry of extra replaces one of the same
  // name, so one check's settings do not reach the next. An empty cwd means the work directory.
  kxtest::RunResult Check(const std::vector<std::string>& args, const std::string& cwd = {},
                          const kxtest::Env& extra = {}) const {
    kxtest::Env settings = env;
    for (auto& [k, v] : extra) settings[k] = v;
    std::vector<std::string> argv = {"--check"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kxtest::RunKxsetup(argv, settings, cwd.empty() ? work : cwd);
  }
};

// Counts a match only at the start of the text or right after a newline, so "bad " in the middle
// of a message is not taken for a damage line.
int Lines(const std::string& out, const std::string& start) {
  int n = 0;
  for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
    if (at == 0 || out[at - 1] == '\n') ++n;
  }
  return n;
}

// Every file of the drives with its bytes and its modification time.
std::map<std::string, std::string> State(const std::string& dir) {
  std::map<std::string, std::string> out;
  // The listing holds path, size, modification time and mode, so a file added, removed or
  // rewritten shows up as a difference. No shell is involved: find itself turns the \n of the
  // format into a line end.
  kxtest::RunResult r = kxtest::Run({"find", dir, "-printf", "%p %s %T@ %m\\n"}, {});
  out["listing"] = r.out;
  return out;
}

}  // namespace

TEST(BoardCheck, AWholeBoardIsWellAndNothingIsWrittenOrLocked) {
  Board b;
  auto before = State(b.root);
  // Another run holds the board: a check needs no lock, so it runs all the same.
  int dir = open(b.Home().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // The lock belongs to this open descriptor and lasts until the close after the check, so it is
  // held for the whole run. LOCK_NB makes a lock that is already taken fail the test at once
  // instead of hanging it.
  ASSERT_EQ(flock(dir, LOCK_EX | LOCK_NB), 0);
  kxtest::RunResult r = b.Check({"D:\\ZUMK"});
  close(dir);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out, "missing "), 0) << r.out;
  EXPECT_EQ(Lines(r.out, "bad "), 0) << r.out;
  const std::string archive =
      "ok      archive ULS\\ZUMK15.ZIP: ZUMEK.LBR KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ, and the package's "
      "comment\n";
  const std::string protocols =
      "ok      protocols SUPP\\ZUMK.PRO: five records of 163 bytes\n"
      "ok      protocol 1 (Jmodem 8K)\nok      protocol 2 (DSZ Zmodem)\n"
      "ok      protocol 3 (DSZ MobyTurbo)\nok      protocol 4 (DSZ TrueYmdm)\n"
      "ok      protocol 5 (DSZ Ymodem-G)\n";
  // Points whose line goes on with a varying part, such as the member line, are given only up to
  // that part. They are searched for one by one, so their order in the output is not tested.
  for (const std::string& point :
       {std::string("ok      directory ULS\n"), std::string("ok      directory DOCS\n"),
        std::string("ok      owner in KX.EXE: \"Jane Sysop\", previous owner"), archive,
        std::string("ok      member KX.EXE ("),
        std::string("ok      drive table SUPP\\KXDRIVE.TBL: 122 lines\n"),
        std::string("ok      table path UL=D:\\ZUMK\\ULS\n"),
        std::string("ok      table path 001=C:\\FILES\\AREA1\n"), protocols, std::string("All is well.\n")}) {
    EXPECT_NE(r.out.find(point), std::string::npos) << point << "\n" << r.out;
  }
  EXPECT_GE(Lines(r.out, "ok      member "), 2);
  EXPECT_EQ(State(b.root), before);
  // The board by default: KX! names it, else it is the current directory.
  EXPECT_EQ(b.Check({}, b.work, {{"KX!", "D:\\ZUMK"}}).exitCode, 0);
  // With no argument and no KX! added, the board has to be found from the directory the program is
  // started in.
  EXPECT_EQ(b.Check({}, b.Home()).exitCode, 0);
}

// A new board is installed for each case, so one damage cannot hide or add to another.
TEST(BoardCheck, EachDamageHasItsLine) {
  struct Case {
    const char* what;
    std::function<void(Board&)> damage;
    std::string line;
  } cases[] = {
      {"a member removed", [](Board& b) { unlink(b.Home("DOCS/KXBUCKS").c_str()); },
       "missing member DOCS\\KXBUCKS: not installed\n"},
      {"a member changed",
       [](Board& b) {
         std::string menu = ReadFile(b.Home("SUPP/MENU.TXT"));
         // Flipping the lowest bit is sure to change the byte, whatever it was, and keeps the
         // length. The check must therefore report a difference at byte 3, counted from 0, and not
         // a wrong size.
         menu[3] = static_cast<char>(menu[3] ^ 1);
         WriteFile(b.Home("SUPP/MENU.TXT"), menu);
       },
       "bad     member SUPP\\MENU.TXT: differs from the library at byte 3\n"},
      {"a member cut", [](Board& b) { WriteFile(b.Home("SUPP/MENU.TXT"), "short"); },
       "bad     member SUPP\\MENU.TXT: 5 bytes installed, "},
      {"the archive cut",
       [](Board& b) {
         std::string zip = ReadFile(b.Home("ULS/ZUMK15.ZIP"));
         // A ZIP file keeps its central directory at the end, so the first half alone cannot be
         // opened as an archive.
         WriteFile(b.Home("ULS/ZUMK15.ZIP"), zip.substr(0, zip.size() / 2));
       },
       "bad     archive ULS\\ZUMK15.ZIP: not readable ("},
      {"the stamp damaged",
       [](Board& b) {
         std::string exe = ReadFile(b.Home("KX.EXE"));
         // The last two bytes of the program, low byte first, plus 32767 give the position of the
         // stamp's tag: bytes 10h 00h would give 16 + 32767 = 32783. The casts keep bytes of 80h
         // and above from counting as negative. The image must be longer than that position for
         // the write below.
         std::size_t slot = static_cast<unsigned char>(exe[exe.size() - 2]) +
                            256u * static_cast<unsigned char>(exe[exe.size() - 1]) + 32767u;
         exe[slot] = 'X';
         WriteFile(b.Home("KX.EXE"), exe);
       },
       "bad     owner stamp: no 00000 tag in KX.EXE at byte "},
      {"a table path gone", [](Board& b) { rmdir((b.c + "/FILES/AREA1").c_str()); },
       "missing table path 001=C:\\FILES\\AREA1: no such directory on the mounted drives\n"},
      {"a directory gone",
       [](Board& b) {
         // rmdir removes only an empty directory, so the files in it have to go first.
         for (const std::string& name : kxtest::ListDir(b.Home("LOGS")))
           unlink(b.Home("LOGS/" + name).c_str());
         rmdir(b.Home("LOGS").c_str());
       },
       "missing directory LOGS\n"},
      {"the protocols changed",
       [](Board& b) {
         std::string pro = ReadFile(b.Home("SUPP/ZUMK.PRO"));
         // Records are 163 bytes long and start at 0, so protocol 2 starts at offset 163. The byte
         // changed is the second of that record, at 164; protocol 1 stays whole.
         pro[163 + 1] = 'X';
         WriteFile(b.Home("SUPP/ZUMK.PRO"), pro);
       },
       "bad     protocol 2 (DSZ Zmodem): not the package's name\n"},
  };
  for (const Case& k : cases) {
    Board b;
    k.damage(b);
    kxtest::RunResult r = b.Check({"D:\\ZUMK"});
    EXPECT_EQ(r.exitCode, 1) << k.what << "\n" << r.out;
    EXPECT_NE(r.out.find(k.line), std::string::npos) << k.what << "\n" << r.out;
    // Only the end of the closing line is compared, so the count before it may differ from case to
    // case.
    EXPECT_NE(r.out.find(" missing or bad.\n"), std::string::npos) << k.what;
  }
}

TEST(BoardCheck, NoBoardThereIs64) {
  Board b;
  for (const char* dir : {"C:\\WORK", "C:\\NOSUCH", "Q:\\ZUMK"}) {
    kxtest::RunResult r = b.Check({dir});
    EXPECT_EQ(r.exitCode, 64) << dir;
    EXPECT_EQ(r.out, "") << dir;
    EXPECT_FALSE(r.err.empty()) << dir;
  }
  // Even a whole board gives 64 when --yes comes with --check: this is about the arguments, not
  // the board's state.
  EXPECT_EQ(b.Check({"D:\\ZUMK", "--yes"}).exitCode, 64);
}
