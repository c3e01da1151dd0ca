// The installer's questions: the notice, the owner name prompt, the drive question and the
// final confirmation, checked cell by cell in the snapshots taken at each key wait.
#include <gtest/gtest.h>

#include "common/globals.h"
#include "install/owner_prompt.h"
#include "install/welcome.h"
#include "platform/runtime/console.h"
#include "tests/support/support.h"
#include "tests/unit/install/install_dialogue.h"

using kxtest::Snapshot;
using kxtest::TempDir;
using kxtest::Utf8;

namespace {

// The expected text is given in code page 437, where one byte is one screen cell, so its byte size
// is the number of cells read from the snapshot. Utf8 converts it because the snapshot's text
// holds multi-byte characters for the line-drawing cells. The attribute is compared cell by cell,
// so a colour that changes inside the text fails at its own column. Columns and rows count from
// the screen's corner, not the window's.
void ExpectText(const Snapshot& s, int col, int row, std::string_view cp437, std::uint8_t attr) {
  EXPECT_EQ(s.Text(col, row, static_cast<int>(cp437.size())), Utf8(cp437)) << "row " << row << " col " << col;
  for (int i = 0; i < static_cast<int>(cp437.size()); ++i) {
    EXPECT_EQ(s.Attr(col + i, row), attr) << "row " << row << " col " << col + i;
  }
}

// The view does not own its text; the tests here fill it from string literals, which outlive the
// check.
struct Placed {
  int col, row;
  std::string_view cp437;
  std::uint8_t attr;
};

void ExpectTexts(const Snapshot& s, std::initializer_list<Placed> texts) {
  for (const Placed& t : texts) ExpectText(s, t.col, t.row, t.cp437, t.attr);
}

void ExpectCursor(const Snapshot& s, int col, int row, bool visible) {
  EXPECT_EQ(s.cursorCol, col);
  EXPECT_EQ(s.cursorRow, row);
  EXPECT_EQ(s.cursorVisible, visible);
}

// Compares characters only. A blank cell in a wrong colour passes, so a test that cares about the
// colour of cleared rows has to check Attr itself.
void ExpectBlank(const Snapshot& s, int col, int row, int len) {
  EXPECT_EQ(s.Text(col, row, len), std::string(static_cast<std::size_t>(len), ' ')) << "row " << row;
}

// Drawn from column 3, the corners fall on columns 4 and 25 and the 20 dashes span columns 5 to
// 24, exactly the cells a name of the greatest allowed length fills on the row below.
const std::string Ruler = " \xDA" + std::string(20, '\xC4') + "\xBF";

// The block takes three rows. The 47 characters of the prompt cover columns 3 to 49, and the 29
// blanks after it reach the window's right edge at 78, so remains of older text there are caught.
// The input itself starts at column 5, behind the colon and space, and is left to the caller.
void ExpectNameBlock(const Snapshot& s, int firstRow) {
  ExpectText(s, 3, firstRow, "Please enter your name (20 characters maximum).", 0x0A);
  ExpectBlank(s, 50, firstRow, 29);
  ExpectText(s, 3, firstRow + 1, Ruler, 0x0E);
  ExpectText(s, 3, firstRow + 2, ": ", 0x0E);
}

}  // namespace

TEST(AskInstall, NoticeWithItsOverdrawsAndNAtTheFirstQuestion) {
  TempDir t;
  OwnerName = "Kept";
  auto snaps = InstallDialogue(t, "n");
  // A single wait proves that the refusal ends the dialogue at once: the name is not asked for, so
  // the old OwnerName survives and HomeDir stays empty.
  ASSERT_EQ(snaps.size(), 1u);
  const Snapshot& s = snaps[0];
  // The panel: a frame at 2,6 - 79,22, its inside clear.
  EXPECT_EQ(s.Text(2, 6, 78), Utf8("\xDA" + std::string(76, '\xC4') + "\xBF"));
  EXPECT_EQ(s.Text(2, 22, 78), Utf8("\xC0" + std::string(76, '\xC4') + "\xD9"));
  EXPECT_EQ(s.Text(2, 14, 1), Utf8("\xB3"));
  EXPECT_EQ(s.Text(79, 14, 1), Utf8("\xB3"));
  ExpectTexts(s, {
                     {4, 7, "This version of Kravix! Zumek is ", 0x0A},
                     {37, 7, "FREE", 0x0F},
                     {41, 7, "!  You may use it for as long as  you", 0x0A},
                     {4, 8, "wish and pass it around to other BBSes, your friends and associates.", 0x0A},
                 });
  ExpectBlank(s, 3, 9, 76);
  ExpectTexts(s,
              {
                  {4, 10, "In fact, you can make money by passing this program on to others! Read the", 0x0A},
                  {4, 11, "file  ", 0x0A},
                  {10, 11, "KXBUCKS", 0x0E},
                  {17, 11, "  located in the  ", 0x0A},
                  {35, 11, "ZUMK\\DOCS", 0x0E},
                  {44, 11, "  directory for further details!", 0x0A},
                  {4, 13, "Install Kravix! Zumek (Y/n) ", 0x0A},
              });
  ExpectCursor(s, 33, 13, false);
  EXPECT_TRUE(HomeDir.Empty());
  EXPECT_EQ(OwnerName.Str(), "Kept");
  // InstallDialogue set a window of the full screen, so these edges come from AskInstall: one cell
  // inside the frame on each side. The window is still in force after the return.
  EXPECT_EQ(ConsoleWindowLeft(), 3);
  EXPECT_EQ(ConsoleWindowTop(), 7);
  EXPECT_EQ(ConsoleWindowRight(), 78);
  EXPECT_EQ(ConsoleWindowBottom(), 21);
}

TEST(AskInstall, NameDriveAndConfirmation) {
  TempDir t;
  auto snaps = InstallDialogue(t, "y \"Jane Doe\" Enter d y");
  // Waits: the first question, 8 characters and Enter of the name, the drive, the final one.
  ASSERT_EQ(snaps.size(), 12u);

  // A snapshot shows the screen before the key of that wait is read. Number 1 therefore has the
  // echo of the first answer but no letter of the name yet, and number 9, waiting for Enter, has
  // all eight letters.
  const Snapshot& name = snaps[1];
  ExpectText(name, 33, 13, "Y", 0x0F);
  ExpectBlank(name, 3, 14, 76);
  ExpectNameBlock(name, 15);
  ExpectCursor(name, 5, 17, true);
  ExpectText(snaps[9], 5, 17, "Jane Doe", 0x0F);

  const Snapshot& drive = snaps[10];
  ExpectTexts(drive, {
                         {4, 7, "Pressing ", 0x0A},
                         {13, 7, "[", 0x0C},
                         {14, 7, "Enter \x11\xC4\xD9", 0x0F},
                         {23, 7, "]", 0x0C},
                         {24, 7, " is the same as typing ", 0x0A},
                         {47, 7, "C", 0x0F},
                         {4, 8, "Please enter the drive where Kravix! Zumek is to be installed:", 0x0E},
                     });
  for (int row = 9; row <= 21; ++row) ExpectBlank(drive, 3, row, 76);
  // The question fills columns 4 to 65; the answer goes to column 67, after one empty cell, where
  // the next snapshot finds the D.
  ExpectCursor(drive, 67, 8, false);

  const Snapshot& last = snaps[11];
  ExpectTexts(last, {
                        {67, 8, "D", 0x0F},
                        {4, 9, "Install Kravix! in ", 0x0E},
                        {23, 9, "D:\\ZUMK", 0x0F},
                        {30, 9, " (Y/n or Q = Quit) ", 0x0E},
                    });
  ExpectCursor(last, 50, 9, false);

  // The stored paths end in a backslash, while the question on the screen shows the directory
  // without it.
  EXPECT_EQ(HomeDir.Str(), "D:\\ZUMK\\");
  EXPECT_EQ(TargetPath.Str(), "D:\\ZUMK\\");
  EXPECT_EQ(OwnerName.Str(), "Jane Doe");
  // No wait follows the last answer, so no snapshot holds its echo and it is read from the live
  // screen.
  EXPECT_EQ(kxtest::ScreenText(50, 9, 1), "Y");
  EXPECT_EQ(kxtest::ScreenAttr(50, 9), 0x07);
  // Progress output starts on the window's fourth line.
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(ConsoleWindowTop(), 7);
}

TEST(AskOwnerName, TwentyOneCharactersAreAskedAgainInTheSamePlace) {
  TempDir t;
  auto snaps = InstallDialogue(t, "y \"ABCDEFGHIJKLMNOPQRSTU\" Enter \"abcdefghijklmnopqrst\" Enter Enter y");
  // The first attempt takes waits 1 to 22; wait 23 is the first of the second attempt.
  ASSERT_GE(snaps.size(), 24u);
  // All 21 letters are echoed: the limit is applied after Enter, not while typing. The second
  // attempt has exactly 20 and is accepted.
  ExpectText(snaps[22], 5, 17, "ABCDEFGHIJKLMNOPQRSTU", 0x0F);
  const Snapshot& again = snaps[23];
  ExpectNameBlock(again, 15);
  ExpectBlank(again, 5, 17, 74);
  ExpectBlank(again, 3, 18, 76);
  EXPECT_EQ(again.cursorCol, 5);
  EXPECT_EQ(again.cursorRow, 17);
  EXPECT_EQ(OwnerName.Str(), "abcdefghijklmnopqrst");
  EXPECT_EQ(HomeDir.Str(), "C:\\ZUMK\\");
}

TEST(AskOwnerName, TheRedrawClearsEveryLineALongNameWrappedOnto) {
  TempDir t;
  // 160 characters from column 5 of a 76-column window: rows 17 to 19.
  const std::string longName(160, 'w');
  auto snaps = InstallDialogue(t, "y [\"" + longName + "\" Enter] \"Jane\" Enter Enter y");
  ASSERT_GE(snaps.size(), 3u);
  // The keys in brackets leave no snapshot, so number 1 is already the first wait of the second
  // attempt. The rejected name took 74 cells on row 17, 76 on row 18 and the last 10 on row 19.
  const Snapshot& again = snaps[1];
  ExpectNameBlock(again, 15);
  ExpectBlank(again, 5, 17, 74);
  for (int row = 18; row <= 21; ++row) ExpectBlank(again, 3, row, 76);
  // ExpectBlank ignores colours, so this shows separately that the wrapped rows were cleared in
  // the prompt's colour.
  for (int row = 18; row <= 19; ++row) EXPECT_EQ(again.Attr(3, row), 0x0E) << row;
  EXPECT_EQ(again.cursorRow, 17);
  EXPECT_EQ(OwnerName.Str(), "Jane");
}

TEST(AskOwnerName, ALongNameThatScrolledTheWindowLeavesNothingAbove) {
  TempDir t;
  kxtest::MakeDir(t / "snaps");
  const std::string longName(200, 'w');
  kxtest::StartMachine("[\"" + longName + "\" Enter] \"Jo\" Enter", {}, t / "snaps");
  // A window of six lines with the prompt starting on its third: the name scrolls it up.
  ConsoleSetAttr(0x07);
  // Same left and right edges as the installer's window, so ExpectNameBlock's columns still fit.
  // From row 11 the 200 letters need 74 + 76 + 50 cells, three rows where only 11 and 12 are left,
  // which forces the scroll.
  ConsoleWindow(3, 7, 78, 12);
  ConsoleClearWindow();
  ConsoleWriteLn("above");
  AskOwnerName();
  auto snaps = kxtest::ReadSnapshots(t / "snaps");
  ASSERT_GE(snaps.size(), 2u);
  const Snapshot& again = snaps[0];
  ExpectNameBlock(again, 9);
  ExpectBlank(again, 5, 11, 74);
  // What the first attempt scrolled up and wrapped onto is gone: the block alone is left.
  for (int row : {7, 8, 12}) ExpectBlank(again, 3, row, 76);
  EXPECT_EQ(OwnerName.Str(), "Jo");
}

TEST(AskInstall, NAtTheFinalQuestionAsksNameAndDriveAgain) {
  TempDir t;
  auto snaps = InstallDialogue(t, "y A Enter d n B Enter Esc y");
  // Waits: first question; A, Enter; drive; final; B, Enter; drive; final.
  ASSERT_EQ(snaps.size(), 9u);
  // Number 5 is the wait for the B. The refused confirmation is still on row 9 because the window
  // is not cleared before the name is asked again; the new block starts on row 11, below an empty
  // row.
  const Snapshot& second = snaps[5];
  ExpectText(second, 4, 8, "Please enter the drive where Kravix! Zumek is to be installed:", 0x0E);
  ExpectText(second, 30, 9, " (Y/n or Q = Quit) ", 0x0E);
  ExpectBlank(second, 3, 10, 76);
  ExpectNameBlock(second, 11);
  EXPECT_EQ(second.cursorRow, 13);
  // The drive question clears the window again: only the newest questions are left.
  const Snapshot& drive = snaps[7];
  for (int row = 9; row <= 21; ++row) ExpectBlank(drive, 3, row, 76);
  // The second round replaces both answers of the first: A gives way to B, and Esc at the drive
  // question yields the default C, not the D chosen before.
  EXPECT_EQ(OwnerName.Str(), "B");
  EXPECT_EQ(HomeDir.Str(), "C:\\ZUMK\\");
}

TEST(AskInstall, AnswerKeys) {
  // An empty home means the dialogue ended without an install, even when a drive had been picked,
  // as with "e q". The owner stays "before" only if the name was never asked for; an empty name is
  // stored and ends the dialogue, while three spaces count as a name. Z is accepted though the
  // machine has only C and D, so the drive question does not check that the drive exists.
  struct Case {
    const char* keys;
    const char* home;
    const char* owner;
  } cases[] = {
      {"Enter x Enter Enter Enter", "C:\\ZUMK\\", "x"},
      {"Esc x Enter F2 Esc", "C:\\ZUMK\\", "x"},  // a function key at the drive: the default
      {"F2 x Enter e q", "", "x"},
      {"y x Enter e Q", "", "x"},
      {"N", "", "before"},
      {"y Enter", "", ""},
      {"y \"   \" Enter z Down", "Z:\\ZUMK\\", "   "},
      {"y x Enter 5 Y", "C:\\ZUMK\\", "x"},
      {"y \"Mixed\" Enter Space y", "C:\\ZUMK\\", "Mixed"},
  };
  for (const Case& k : cases) {
    TempDir t;
    // InstallDialogue clears HomeDir but not OwnerName, so without this a case would see the name
    // left by the one before.
    OwnerName = "before";
    InstallDialogue(t, k.keys);
    EXPECT_EQ(HomeDir.Str(), k.home) << k.keys;
    EXPECT_EQ(OwnerName.Str(), k.owner) << k.keys;
    EXPECT_FALSE(ConsoleKeyPressed()) << k.keys;  // nothing of an extended key is left over
  }
}
