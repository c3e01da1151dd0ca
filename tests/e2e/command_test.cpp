// The bundled command interpreter from outside: COPY, redirections, the program search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

// A DOS machine of two drives: C holds the work directory, D the installation.
struct CommandMachine : kxtest::Machine {
  // Makes D:\ZUMK as well as DOCS below it, so both can be copied into without further set-up.
  CommandMachine() { MakeDir(d + "/ZUMK/DOCS"); }
};

// The structure starts zeroed, so a file that is not there gives time 0 and the comparison with
// the expected time fails.
time_t ModTime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtime;
}

// The #! line and the execute bits make the file a program for the host, whatever DOS extension
// its name has.
void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Holds every byte value once, then a second 1Ah with text behind it. A copy that stopped at the
// DOS end-of-file mark, or changed line ends or NUL bytes, would not compare equal.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "\x1a after the end-of-file mark\r\n";
}

}  // namespace

TEST(Command, CopyIntoADirectoryKeepsBytesDateAndTime) {
  CommandMachine m;
  WriteFile(m.work + "/KXSETUP.EXE", AllBytes());
  // The seconds are even, here and in the next test, so the time would also fit the two-second
  // steps of a DOS file time.
  time_t t = kxtest::SetLocalFileTime(m.work + "/KXSETUP.EXE", 2021, 6, 15, 10, 20, 30);

  auto r = m.Command("COPY KXSETUP.EXE D:\\ZUMK");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "        1 file(s) copied\n");
  EXPECT_EQ(ReadFile(m.d + "/ZUMK/KXSETUP.EXE"), AllBytes());
  EXPECT_EQ(ModTime(m.d + "/ZUMK/KXSETUP.EXE"), t);
}

TEST(Command, CopyOntoAFileNameCreatesItInUpperCase) {
  CommandMachine m;
  WriteFile(m.work + "/readme.txt", "hello\r\n");
  time_t t = kxtest::SetLocalFileTime(m.work + "/readme.txt", 1999, 12, 31, 23, 59, 58);

  // The case differs on both sides: Readme.Txt must find readme.txt, and the lower-case target
  // must reach the existing ZUMK/DOCS and create NEW.DOC there.
  auto r = m.Command("copy Readme.Txt d:\\zumk\\docs\\new.doc");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "        1 file(s) copied\n");
  EXPECT_EQ(ReadFile(m.d + "/ZUMK/DOCS/NEW.DOC"), "hello\r\n");
  EXPECT_EQ(ModTime(m.d + "/ZUMK/DOCS/NEW.DOC"), t);
}

TEST(Command, CopyOfAWildcardCountsTheFiles) {
  CommandMachine m;
  WriteFile(m.work + "/A.TXT", "a");
  WriteFile(m.work + "/B.TXT", "b");
  WriteFile(m.work + "/C.DOC", "c");

  auto r = m.Command("COPY *.TXT D:\\ZUMK\\DOCS");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("        2 file(s) copied\n"), std::string::npos) << r.out;
  // The exact list shows that C.DOC, which the pattern does not match, stayed behind.
  EXPECT_EQ(kxtest::ListDir(m.d + "/ZUMK/DOCS"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST(Command, CopyOfAMissingSourceSaysSoAndFails) {
  CommandMachine m;
  auto r = m.Command("COPY KXSETUP.DOC D:\\ZUMK\\DOCS");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "File not found - KXSETUP.DOC\n");
  EXPECT_TRUE(kxtest::ListDir(m.d + "/ZUMK/DOCS").empty());
}

TEST(Command, ACopyFailingHalfWayLeavesNothingBehind) {
  CommandMachine m;
  WriteFile(m.work + "/BIG.BIN", std::string(300000, 'x'));
  // A file size limit stops the write half-way (SIGXFSZ ignored: the write just falls short).
  std::vector<std::string> argv = {"/bin/sh",
                                   "-c",
                                   "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                                   kxtest::LibexecDir() + "/command",
                                   "/C",
                                   "COPY BIG.BIN D:\\ZUMK"};
  // The shell takes the interpreter's path as $0 and the rest as "$@", then replaces itself with
  // it. The ignored signal and the limit both survive exec. Eight blocks are a few kilobytes, far
  // below the 300000 bytes of the source, so the write is sure to fall short.
  auto r = kxtest::Run(argv, m.env, m.work);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Insufficient disk space"), std::string::npos) << r.out;
  // A shortened file left under the target name could be taken for a good copy.
  EXPECT_FALSE(PathExists(m.d + "/ZUMK/BIG.BIN"));
}

TEST(Command, CopyOntoItselfIsRefusedAndTheFileKept) {
  CommandMachine m;
  WriteFile(m.work + "/A.TXT", "keep me");
  // The same file is named once relative to the current directory and once by its full path in
  // another case, so comparing the two names as typed would not be enough. Opening the target for
  // writing first would already have emptied the source.
  auto r = m.Command("COPY A.TXT C:\\WORK\\a.txt");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("File cannot be copied onto itself"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(m.work + "/A.TXT"), "keep me");
}

TEST(Command, OutputToNulInAnySpellingIsSwallowed) {
  // The three lines vary the case, the blank before the name and an extension on it. In the last
  // one the redirection stands between the arguments and must be cut out, leaving D:\ZUMK as the
  // target.
  for (const char* line :
       {"COPY A.TXT D:\\ZUMK > nul", "COPY A.TXT D:\\ZUMK>NUL", "COPY A.TXT >Nul.Txt D:\\ZUMK"}) {
    CommandMachine m;
    WriteFile(m.work + "/A.TXT", "a");
    auto r = m.Command(line);
    EXPECT_EQ(r.exitCode, 0) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(ReadFile(m.d + "/ZUMK/A.TXT"), "a") << line;
  }
}

TEST(Command, InputAndOutputRedirectionsReachTheProgram) {
  CommandMachine m;
  // Reads standard input, writes standard output; shows its arguments and where it runs.
  WriteScript(m.work + "/UPCASE.BAT", "echo \"args:$*\"\npwd\ntr a-z A-Z\n");
  WriteFile(m.work + "/IN.TXT", "from the file\n");

  auto r = m.Command("upcase one  two <IN.TXT > d:\\zumk\\out.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // The script's "$*" joins its arguments with one blank, so the two blanks typed between them do
  // not show. The second line is the host path of the work directory, and only what came through
  // standard input is in upper case.
  std::string expected = "args:one two\n" + m.work + "\nFROM THE FILE\n";
  EXPECT_EQ(ReadFile(m.d + "/ZUMK/OUT.TXT"), expected);

  // The append comes before the input redirection this time, so either order has to work, and the
  // first run's text must stay in front.
  r = m.Command("UPCASE again >> D:\\ZUMK\\OUT.TXT < IN.TXT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(m.d + "/ZUMK/OUT.TXT"), expected + "args:again\n" + m.work + "\nFROM THE FILE\n");
}

TEST(Command, TheProgramsExitCodeIsTheResult) {
  CommandMachine m;
  WriteScript(m.work + "/FAIL3", "exit 3\n");
  EXPECT_EQ(m.Command("FAIL3").exitCode, 3);
}

TEST(Command, TheCurrentDirectoryComesBeforePathAndPathInOrder) {
  CommandMachine m;
  MakeDir(m.d + "/BIN");
  MakeDir(m.t / "hostbin");
  WriteScript(m.work + "/TOOL.BAT", "echo work\n");
  WriteScript(m.d + "/BIN/TOOL.EXE", "echo dos path\n");
  WriteScript(m.t / "hostbin/tool", "echo host path\n");
  // DOS directories and host directories stand in one PATH, with ';' after the DOS one and ':'
  // between the host ones. The three scripts print different words, so the output tells which was
  // started.
  m.env["PATH"] = "D:\\BIN;" + (m.t / "hostbin") + ":/usr/bin:/bin";

  EXPECT_EQ(m.Command("TOOL").out, "work\n");
  unlink((m.work + "/TOOL.BAT").c_str());
  EXPECT_EQ(m.Command("TOOL").out, "dos path\n");
  // With the host directory now first, its script wins over the one in D:\BIN, which is still
  // there.
  m.env["PATH"] = (m.t / "hostbin") + ";D:\\BIN";
  EXPECT_EQ(m.Command("tool").out, "host path\n");
}

TEST(Command, InOneDirectoryTheBareNameThenExeThenBat) {
  CommandMachine m;
  m.env["PATH"] = "/usr/bin:/bin";
  WriteScript(m.work + "/RUN.BAT", "echo bat\n");
  WriteScript(m.work + "/run.exe", "echo exe\n");
  // Both files fit the name, and run.exe wins although its case differs from what was typed. A
  // name typed with its extension, as on the next line, picks that very file.
  EXPECT_EQ(m.Command("RUN").out, "exe\n");
  EXPECT_EQ(m.Command("RUN.BAT").out, "bat\n");
  WriteScript(m.work + "/RUN", "echo bare\n");
  EXPECT_EQ(m.Command("run").out, "bare\n");
}

TEST(Command, HostProgramsKeepTheOrderComBeforeExe) {
  CommandMachine m;
  m.env["PATH"] = "/usr/bin:/bin";
  WriteScript(m.work + "/prog.exe", "echo exe\n");
  WriteScript(m.work + "/PROG.BAT", "echo bat\n");
  WriteScript(m.work + "/PROG.COM", "echo com\n");
  EXPECT_EQ(m.Command("PROG").out, "com\n");
  EXPECT_EQ(m.Command("prog").out, "com\n");
  // A DOS .COM image is no host program: without an emulator the search goes on to the .EXE.
  WriteFile(m.work + "/PROG.COM", "\xB4\x4C\xCD\x21");
  EXPECT_EQ(m.Command("PROG").out, "exe\n");
  unlink((m.work + "/prog.exe").c_str());
  // With the .EXE gone and the .COM still unusable, the search goes on to the last extension.
  EXPECT_EQ(m.Command("PROG").out, "bat\n");
}

TEST(Command, AProgramWithADrivePathRunsFromThere) {
  CommandMachine m;
  MakeDir(m.d + "/ZUMK/SUPP");
  WriteScript(m.d + "/ZUMK/SUPP/HELLO.BAT", "echo hello\n");
  EXPECT_EQ(m.Command("D:\\ZUMK\\SUPP\\HELLO").out, "hello\n");
  // A name with a path is looked for in that directory only, so the HELLO.BAT one level below in
  // SUPP is not found.
  EXPECT_EQ(m.Command("D:\\ZUMK\\HELLO").out, "Bad command or file name\n");
}

// A drive whose host path holds ';' reaches a command started by a command (as the
// installer's PKZIP and COPY lines run) as it is: the child's setting escapes it.
TEST(Command, DrivesWithASemicolonInTheirPathReachTheChildrensChildren) {
  CommandMachine m;
  std::string semi = m.root + "/se;mi\\d";
  MakeDir(semi);
  WriteFile(semi + "/A.TXT", "a");
  // The directory is really called se;mi\d. Since ';' separates the drives in this setting, it is
  // written \; here and the backslash is doubled, which gives se\;mi\\d.
  m.env["KXSETUP_DRIVES"] = "C=" + m.c + ";E=" + m.root + "/se\\;mi\\\\d";
  auto r = m.Command("COMMAND /C COPY E:\\A.TXT E:\\B.TXT");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(semi + "/B.TXT"), "a");
  WriteScript(m.work + "/SHOW.BAT", "printf '%s' \"$KXSETUP_DRIVES\"\n");
  r = m.Command("SHOW");
  // printf adds no line end, so the value the child sees is compared exactly: it must carry the
  // same escapes as the one given above.
  EXPECT_EQ(r.out, "C=" + m.c + ";E=" + m.root + "/se\\;mi\\\\d");
}

TEST(Command, TheBundledProgramsAreFoundLast) {
  CommandMachine m;
  // With no usable directory in PATH, PKZIP can only come from the programs bundled with the
  // interpreter.
  m.env["PATH"] = "/nonexistent";
  auto r = m.Command("PKZIP /? > NUL");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(Command, AnUnknownProgramIsABadCommand) {
  CommandMachine m;
  m.env["PATH"] = "/usr/bin:/bin";
  // A DOS binary is no program for this host, and neither is a file without execute rights.
  WriteFile(m.work + "/OLD.EXE", "MZ\x90\x00 a real-mode program");
  chmod((m.work + "/OLD.EXE").c_str(), 0755);
  WriteFile(m.work + "/NOTES.BAT", "echo never\n");
  // The first line sends its output to NUL and the message must still be seen: the redirection is
  // for the program, not for the interpreter's own complaint about it.
  for (const char* line : {"NOSUCHPROGRAM12 > nul", "OLD", "NOTES"}) {
    auto r = m.Command(line);
    EXPECT_EQ(r.exitCode, 1) << line;
    EXPECT_EQ(r.out, "Bad command or file name\n") << line;
  }
}

TEST(Command, WithoutACommandLineItEndsAtOnce) {
  auto r = kxtest::Run({kxtest::LibexecDir() + "/command"}, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}
