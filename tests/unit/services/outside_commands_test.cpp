// Running outside programs: the command interpreter's tail, the COPY lines of the file
// copies, the board run, and where each leaves the console.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>

#include "common/globals.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "services/outside_commands.h"
#include "tests/support/support.h"

using kxtest::ReadFile;
using kxtest::TempDir;

namespace {

// A host program that writes its arguments, one a line, and its working directory to a file.
std::string Recorder(const TempDir& t, const std::string& name, const std::string& record) {
  std::string path = t / name;
  // The first redirection truncates the record, so a later run replaces an earlier one; the
  // working directory is appended and is therefore the last line.
  kxtest::WriteFile(
      path, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record + "'\npwd >> '" + record + "'\n");
  // Without the execute bit the host could not start the script as a program.
  chmod(path.c_str(), 0755);
  return path;
}

// Sets COMSPEC for the life of the object and puts the former state back on destruction, so one
// test's interpreter does not leak into the next. Scopes may nest, since locals are destroyed in
// reverse order.
struct ComspecScope {
  std::string old;
  bool had;
  explicit ComspecScope(const std::string& value) {
    const char* v = std::getenv("COMSPEC");
    // An unset variable is told apart from an empty one, because the destructor must unset the
    // first and restore the second.
    had = v != nullptr;
    // The text is copied because the pointer from getenv may not stay valid after setenv.
    if (had) old = v;
    setenv("COMSPEC", value.c_str(), 1);
  }
  ~ComspecScope() {
    if (had) {
      setenv("COMSPEC", old.c_str(), 1);
    } else {
      unsetenv("COMSPEC");
    }
  }
};

// The window the services leave behind, in screen coordinates: 76 columns by 15 rows.
void ExpectInstallWindow() {
  EXPECT_EQ(ConsoleWindowLeft(), 3);
  EXPECT_EQ(ConsoleWindowTop(), 7);
  EXPECT_EQ(ConsoleWindowRight(), 78);
  EXPECT_EQ(ConsoleWindowBottom(), 21);
}

}  // namespace

TEST(RunCommand, TailThroughComspecThenTheInstallWindowAtTheSameNumbers) {
  TempDir t;
  kxtest::MakeDir(t / "c");
  kxtest::StartMachine("", "C=" + (t / "c"));
  ComspecScope comspec(Recorder(t, "interp", t / "args"));
  // A window well away from the install window, so the change shows. The cursor keeps its
  // window-relative numbers, which moves it on the screen from column 16, row 34 to column 9, row
  // 11.
  ConsoleWindow(10, 30, 60, 45);
  ConsoleGotoXY(7, 5);
  RunCommand("COPY KXSETUP.EXE D:\\ZUMK > nul");
  // The recorder is started directly, so ">" and "nul" arrive as plain arguments instead of
  // redirecting anything.
  EXPECT_EQ(ReadFile(t / "args"), "/C\nCOPY\nKXSETUP.EXE\nD:\\ZUMK\n>\nnul\n" + (t / "c") + "\n");
  ExpectInstallWindow();
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 5);
}

TEST(RunCommand, EmptyComspecRunsNothing) {
  TempDir t;
  kxtest::StartMachine("", "C=" + t.path);
  ComspecScope comspec("");
  ConsoleGotoXY(4, 2);
  RunCommand("ANYTHING");
  // The window is set even though no program ran, and the cursor numbers are kept.
  ExpectInstallWindow();
  EXPECT_EQ(ConsoleWhereX(), 4);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST(InstallFile, ProgressLineAndTheCopyLine) {
  // An empty destination copies to the home directory without its closing backslash; "DOCS" is
  // joined on behind that backslash.
  struct Case {
    const char* file;
    const char* destination;
    const char* target;
  } cases[] = {{"KXSETUP.EXE", "", "D:\\ZUMK"}, {"KXSETUP.DOC", "DOCS", "D:\\ZUMK\\DOCS"}};
  for (const Case& k : cases) {
    TempDir t;
    kxtest::StartMachine("", "C=" + t.path);
    ComspecScope comspec(Recorder(t, "interp", t / "args"));
    HomeDir = "D:\\ZUMK\\";
    ConsoleWindow(3, 7, 78, 21);
    ConsoleGotoXY(1, 4);
    InstallFile(k.file, k.destination);
    EXPECT_EQ(ReadFile(t / "args"),
              std::string("/C\nCOPY\n") + k.file + "\n" + k.target + "\n>\nnul\n" + t.path + "\n");
    // Row 4 of a window whose top is 7 is screen row 10. The 12 characters of " Installing " fill
    // columns 3 to 14, the 11 of the file name 15 to 25, and blanks run up to the result at column
    // 42.
    EXPECT_EQ(kxtest::ScreenText(3, 10, 23), std::string(" Installing ") + k.file);
    EXPECT_EQ(kxtest::ScreenAttr(3, 10), 0x0A);
    EXPECT_EQ(kxtest::ScreenAttr(15, 10), 0x0F);
    EXPECT_EQ(kxtest::ScreenText(26, 10, 16), std::string(16, ' '));
    EXPECT_EQ(kxtest::ScreenText(42, 10, 11), ". . . Done!");
    EXPECT_EQ(kxtest::ScreenAttr(42, 10), 0x0A);
    // ". . . " is six characters long, so the result word starts at column 48 with a colour of its
    // own.
    EXPECT_EQ(kxtest::ScreenAttr(48, 10), 0x0E);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 5);
  }
}

// A copy that could not run, or failed, is no copy done.
TEST(InstallFile, FailedWhenNothingCouldRunOrTheCopyFailed) {
  TempDir t;
  kxtest::StartMachine("", "C=" + t.path);
  ComspecScope comspec(t / "no-such-interpreter");
  HomeDir = "C:\\ZUMK\\";
  ConsoleWindow(3, 7, 78, 21);
  EXPECT_FALSE(InstallFile("MISSING.TXT", "DOCS"));
  EXPECT_EQ(kxtest::ScreenText(42, 7, 13), ". . . Failed!");
  EXPECT_EQ(kxtest::ScreenAttr(48, 7), 0x0C);
  kxtest::WriteFile(t / "failing", "#!/bin/sh\nexit 1\n");
  ::chmod((t / "failing").c_str(), 0755);
  // This inner scope hides the missing interpreter with one that starts but exits with 1, so both
  // ways to fail are covered.
  ComspecScope failing(t / "failing");
  EXPECT_FALSE(InstallFile("MISSING.TXT", "DOCS"));
  // The first failure moved the cursor down a line, so the second message is on row 8.
  EXPECT_EQ(kxtest::ScreenText(42, 8, 13), ". . . Failed!");
}

TEST(LaunchBoard, RunsKxFromTheCurrentDirectoryAndPutsTheScreenBack) {
  // With no KX.EXE nothing is run, but the screen, save depth, window and cursor must end up the
  // same as after a real run.
  for (bool present : {true, false}) {
    TempDir t;
    kxtest::MakeDir(t / "c");
    if (present) Recorder(t, "c/KX.EXE", t / "args");
    kxtest::StartMachine("", "C=" + (t / "c"));
    PutText("before the board", 5, 12, 0x1E);
    ConsoleWindow(1, 1, 80, 25);
    ConsoleGotoXY(9, 14);
    ConsoleSetAttr(0x07);
    SetCursorVisible(true);
    int depth = SaveDepth();
    LaunchBoard();
    if (present) {
      // The board gets the single argument "C" and starts in the current directory of drive C.
      EXPECT_EQ(ReadFile(t / "args"), "C\n" + (t / "c") + "\n");
    } else {
      EXPECT_FALSE(kxtest::PathExists(t / "args"));
    }
    EXPECT_EQ(kxtest::ScreenText(5, 12, 16), "before the board");
    EXPECT_EQ(kxtest::ScreenAttr(5, 12), 0x1E);
    EXPECT_EQ(SaveDepth(), depth);
    ExpectInstallWindow();
    EXPECT_EQ(ConsoleWhereX(), 9);
    EXPECT_EQ(ConsoleWhereY(), 14);
    EXPECT_EQ(ConsoleAttr(), 0x0E);
    EXPECT_FALSE(CursorShown());
  }
}

TEST(FileExists, FilesDirectoriesAndWildcards) {
  TempDir t;
  kxtest::MakeDir(t / "SUPP");
  kxtest::WriteFile(t / "ZUMEK.LBR", "x");
  kxtest::StartMachine("", "C=" + t.path);
  EXPECT_TRUE(FileExists("ZUMEK.LBR"));
  // Names match whatever their case, even on a host whose file system tells cases apart.
  EXPECT_TRUE(FileExists("zumek.lbr"));
  // A directory counts as existing too, and a wildcard is enough if something matches it.
  EXPECT_TRUE(FileExists("C:\\SUPP"));
  EXPECT_TRUE(FileExists("*.LBR"));
  EXPECT_FALSE(FileExists("KX.EXE"));
  EXPECT_FALSE(FileExists("SUPP\\KRAVIX!.DAT"));
}
