// The install sequence up to the steps that need outside programs: cancelling, and the
// problem screens of a missing, a refused and an unstampable library.
#include <gtest/gtest.h>

#include "common/globals.h"
#include "install/install_board.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "screen/file_helpers.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::LibraryBytes;
using kxtest::LibraryRecord;
using kxtest::Snapshot;

namespace {

// Drive C holds the work directory C:\WORK, drive D is empty; the menu's screen is on show.
struct MenuMachine : kxtest::Machine {
  // Rows as they stood when Start ended, with screen row 1 at index 0. Start appends to it, so
  // each machine is started once.
  std::vector<std::string> before;
  MenuMachine() {
    snapshots = root + "/snaps";
    kxtest::MakeDir(snapshots);
  }
  void Start(const std::string& keys) {
    kxtest::StartMachine(keys, *env.at("KXSETUP_DRIVES"), snapshots);
    Check(DosChDir("C:\\WORK"));
    // Every row gets its own number, so a row put back in the wrong place is noticed as well as
    // one left overwritten.
    for (int row = 1; row <= 25; ++row) {
      PutText("menu row " + std::to_string(row), 2, static_cast<std::uint8_t>(row), 0x70);
    }
    for (int row = 1; row <= 25; ++row) before.push_back(kxtest::ScreenRow(row));
    // ExpectClosed looks for exactly this window and cursor. Position 12,20 is away from the
    // corner, so a cursor merely sent home would not pass.
    ConsoleWindow(1, 1, 80, 25);
    ConsoleGotoXY(12, 20);
  }
  // Gives the problem screens in the order they were shown, so it is called after InstallBoard has
  // returned.
  std::vector<Snapshot> Pauses() {
    ReadSnaps();
    std::vector<Snapshot> out;
    for (const Snapshot& s : snaps) {
      if (s.reason == "pause") out.push_back(s);
    }
    return out;
  }
};

// What every way out of the installer leaves behind.
void ExpectClosed(const MenuMachine& m, int depth) {
  // Indexes the saved rows unchecked, so Start must have run on this machine.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(kxtest::ScreenRow(row), m.before[row - 1]) << row;
  EXPECT_EQ(ConsoleWindowLeft(), 1);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowRight(), 80);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
  EXPECT_EQ(ConsoleWhereX(), 12);
  EXPECT_EQ(ConsoleWhereY(), 20);
  EXPECT_EQ(ConsoleAttr(), 0x07);
  EXPECT_FALSE(CursorShown());
  EXPECT_FALSE(ConsoleKeyPressed());
  // The caller takes depth before InstallBoard; an equal value afterwards means that every screen
  // saved on the way was also released.
  EXPECT_EQ(SaveDepth(), depth);
}

std::string CurrentDir() {
  Text255 dir;
  CurrentDirWithSlash(dir);
  return dir.Str();
}

// The report's first line, from screen column 2 of row 7.
void ExpectReport(const Snapshot& s, std::string_view line) {
  // Reads one column more than the line and wants a blank there, so a longer message with the same
  // beginning fails. A line of 52 characters fills columns 2 to 53, and column 54 must be empty.
  EXPECT_EQ(s.Text(2, 7, static_cast<int>(line.size()) + 1), std::string(line) + " ");
}

// Answers that carry the install through onto drive D. With q in place of the last y, the same
// answers cancel it.
const char* InstallKeys = "y \"Sysop\" Enter d y";

}  // namespace

// The three runs leave at different points: the first question, a name left empty, and the final
// confirmation.
TEST(InstallBoard, CancelledCreatesNothingAndLeavesHomeDirEmpty) {
  // Keys typed ahead after the last answer are thrown away at the end.
  for (const char* keys : {"n [x y]", "y Enter [x]", "y \"Sysop\" Enter d q [F1]"}) {
    MenuMachine m;
    kxtest::WriteFile(m.Work("ZUMEK.LBR"), LibraryBytes({}));
    m.Start(keys);
    // Filled beforehand, so that finding it empty later shows the installer cleared it.
    HomeDir = "C:\\OLD\\";
    int depth = SaveDepth();
    InstallBoard();
    EXPECT_TRUE(HomeDir.Empty()) << keys;
    EXPECT_TRUE(kxtest::ListDir(m.t / "d").empty()) << keys;
    EXPECT_EQ(kxtest::ListDir(m.t / "c/WORK"), std::vector<std::string>{"ZUMEK.LBR"}) << keys;
    EXPECT_EQ(CurrentDir(), "C:\\WORK\\");
    ExpectClosed(m, depth);
  }
}

// The directories are made before the library is missed, and HomeDir keeps the new path although
// the install failed.
TEST(InstallBoard, MissingLibraryStillCreatesTheEmptyTree) {
  MenuMachine m;
  m.Start(InstallKeys);
  int depth = SaveDepth();
  InstallBoard();
  EXPECT_EQ(HomeDir.Str(), "D:\\ZUMK\\");
  EXPECT_EQ(kxtest::ListDir(m.t / "d"), std::vector<std::string>{"ZUMK"});
  EXPECT_EQ(kxtest::ListDir(m.t / "d/ZUMK"),
            (std::vector<std::string>{"DLS", "DOCS", "LOGS", "SUPP", "ULS"}));
  for (const char* sub : {"DLS", "DOCS", "LOGS", "SUPP", "ULS"}) {
    EXPECT_TRUE(kxtest::ListDir(m.t / ("d/ZUMK/" + std::string(sub))).empty()) << sub;
  }
  auto pauses = m.Pauses();
  ASSERT_EQ(pauses.size(), 1u);
  ExpectReport(pauses[0], " Sorry, cannot find the library file, ZUMEK.LBR! (5)");
  EXPECT_EQ(CurrentDir(), "C:\\WORK\\");
  ExpectClosed(m, depth);
}

namespace {

// Installs from a library that must be refused: the tree stays empty and problem 4 (10) shows.
void ExpectLibraryRefused(MenuMachine& m, const std::string& library) {
  kxtest::WriteFile(m.Work("ZUMEK.LBR"), library);
  m.Start(InstallKeys);
  InstallBoard();
  for (const char* sub : {"DLS", "DOCS", "LOGS", "SUPP", "ULS"}) {
    EXPECT_TRUE(kxtest::ListDir(m.t / ("d/ZUMK/" + std::string(sub))).empty()) << sub;
  }
  // Together with the empty subdirectories, a count of five means that no member was unpacked
  // beside them either.
  EXPECT_EQ(kxtest::ListDir(m.t / "d/ZUMK").size(), 5u);
  auto pauses = m.Pauses();
  ASSERT_EQ(pauses.size(), 1u);
  ExpectReport(pauses[0], " Sorry, unable to unpack the library file, ZUMEK.LBR! (10)");
}

}  // namespace

// The announced members are backed by 45 * 31 = 1395 zero bytes, so the file does not simply stop
// after its first record.
TEST(InstallBoard, LibraryAnnouncing31MembersIsRefused) {
  MenuMachine m;
  ExpectLibraryRefused(m, LibraryRecord("", 31) + std::string(45 * 31, '\0'));
  EXPECT_EQ(CurrentDir(), "C:\\WORK\\");
}

// The two names differ only in case and slash, which makes them one DOS file. Even the first is
// not written, so the refusal comes before any unpacking.
TEST(InstallBoard, LibraryNamingOneFileTwiceIsRefused) {
  MenuMachine m;
  ExpectLibraryRefused(m, LibraryBytes({{"DOCS\\A.TXT", "first"}, {"docs/a.txt", "second"}}));
}

TEST(InstallBoard, BoardProgramWithoutItsTagShowsTwoProblems) {
  MenuMachine m;
  // The five bytes from 32767 end at 32771, inside the 32800, so it is the tag that is lacking and
  // not the room for it.
  std::string board(32800, '\0');  // locator 00 00: the slot at 32767 holds no "00000"
  kxtest::WriteFile(m.Work("ZUMEK.LBR"),
                    LibraryBytes({{"KX.EXE", board}, {"DOCS\\README.TXT", "hello\r\n"}}));
  m.Start(InstallKeys);
  InstallBoard();
  auto pauses = m.Pauses();
  ASSERT_EQ(pauses.size(), 2u);
  ExpectReport(pauses[0], " Sorry, got a problem somewhere... Please contact Quillmoor Software. (1)");
  ExpectReport(pauses[1], " Sorry, unable to install user information into KX! (15)");
  // Unpacking succeeded and only the stamping failed, so the program is still byte for byte the
  // library's member.
  EXPECT_EQ(kxtest::ReadFile(m.t / "d/ZUMK/KX.EXE"), board);
  EXPECT_EQ(kxtest::ReadFile(m.t / "d/ZUMK/DOCS/README.TXT"), "hello\r\n");
  EXPECT_FALSE(kxtest::PathExists(m.t / "d/ZUMK/ULS/ZUMEK.LBR"));
  EXPECT_EQ(HomeDir.Str(), "D:\\ZUMK\\");
  EXPECT_EQ(CurrentDir(), "C:\\WORK\\");
}
