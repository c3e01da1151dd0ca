/*
 * Runs the text console on an emulated machine whose keyboard is fed from a key script, and checks
 * the screen cells, the cursor and the keys that come back. Each test starts its own machine with
 * kxtest::StartMachine, because window, attribute, cursor and pending keys are shared state that
 * the Console calls change in turn. ScreenText and ScreenAttr take absolute screen positions
 * counted from 1, while ConsoleGotoXY and ConsoleWhereX count from the window's corner.
 */
#include <gtest/gtest.h>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "tests/support/support.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;

TEST(Console, WritesWrapAndScrollInsideTheWindow) {
  kxtest::StartMachine("");
  ConsoleWindow(11, 5, 20, 7);  // 10 columns, 3 rows
  ConsoleSetAttr(0x1E);
  ConsoleWrite("0123456789AB");  // wraps after the tenth character
  EXPECT_EQ(ScreenText(11, 5, 10), "0123456789");
  EXPECT_EQ(ScreenText(11, 6, 2), "AB");
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
  // Ends the "AB" row. "third" then takes the last row, and its line end pushes the digits out at
  // the top.
  ConsoleWriteLn("");
  ConsoleWriteLn("third");
  ConsoleWrite("fourth");  // the window scrolls up by one
  EXPECT_EQ(ScreenText(11, 5, 10), "AB        ");
  EXPECT_EQ(ScreenText(11, 7, 6), "fourth");
  EXPECT_EQ(ScreenAttr(11, 7), 0x1E);
  EXPECT_EQ(ScreenText(10, 5, 1), " ");  // nothing outside the window
  // Column 21 is one past the right edge and keeps the start attribute.
  EXPECT_EQ(ScreenAttr(21, 7), 0x07);
}

TEST(Console, CursorIsRelativeToTheWindowAndBadPositionsAreIgnored) {
  kxtest::StartMachine("");
  ConsoleWindow(3, 7, 78, 21);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 6);
  // Window corner 3,7 makes this screen column 3+31-1 = 33 and row 7+7-1 = 13.
  ConsoleGotoXY(31, 7);
  EXPECT_EQ(CursorColumn() + 1, 33);
  EXPECT_EQ(CursorRow() + 1, 13);
  ConsoleGotoXY(77, 1);  // outside: ignored
  EXPECT_EQ(ConsoleWhereX(), 31);
  ConsoleWindow(1, 1, 81, 25);  // impossible: ignored
  EXPECT_EQ(ConsoleWindowLeft(), 3);
}

TEST(Console, ClearInsertAndDeleteLines) {
  kxtest::StartMachine("");
  ConsoleWindow(2, 2, 10, 5);
  ConsoleSetAttr(0x07);
  for (const char* l : {"one", "two", "three"}) ConsoleWriteLn(l);
  ConsoleWrite("four");
  ConsoleGotoXY(1, 1);
  // The window has four rows, so the new blank one pushes "four" out at the bottom.
  ConsoleInsertLine();
  EXPECT_EQ(ScreenText(2, 2, 5), "     ");
  EXPECT_EQ(ScreenText(2, 3, 3), "one");
  EXPECT_EQ(ScreenText(2, 5, 5), "three");
  ConsoleDeleteLine();
  ConsoleDeleteLine();
  EXPECT_EQ(ScreenText(2, 2, 3), "two");
  ConsoleGotoXY(2, 1);
  ConsoleSetAttr(0x4F);
  ConsoleClearToEol();
  EXPECT_EQ(ScreenText(2, 2, 9), "t        ");
  EXPECT_EQ(ScreenAttr(10, 2), 0x4F);
  EXPECT_EQ(ScreenAttr(11, 2), 0x07);
  ConsoleClearWindow();
  EXPECT_EQ(ScreenText(2, 3, 3), "   ");
  EXPECT_EQ(ConsoleWhereX(), 1);
}

TEST(Console, LineInputEditsAndEchoes) {
  // Esc drops "abd", and Left moves nothing: z is appended after "xy".
  kxtest::StartMachine("\"abc\" Backspace \"d\" Esc \"xy\" Left \"z\" Enter");
  ConsoleWindow(3, 7, 78, 21);
  std::string line = ConsoleReadLine();
  EXPECT_EQ(line, "xyz");
  EXPECT_EQ(ScreenText(3, 7, 5), "xyz  ");
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(ConsoleWhereX(), 1);
}

TEST(Console, ExtendedKeysComeAsZeroThenScanCode) {
  kxtest::StartMachine("F1 a");
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_EQ(ConsoleReadKey(), 0x3B);
  EXPECT_EQ(ConsoleReadKey(), 'a');
}

TEST(Console, TypedAheadKeysAreSeenByTheFirstLook) {
  kxtest::StartMachine("[x] y");
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 'x');
  EXPECT_FALSE(ConsoleKeyPressed());  // y is typed only when the program waits
  EXPECT_EQ(ConsoleReadKey(), 'y');
}

// The second read meets Ctrl-C, so b is not reached.
TEST(ConsoleDeathTest, CtrlBreakAtTheNextReadEndsWith255) {
  EXPECT_EXIT(
      {
        kxtest::StartMachine("a Ctrl-C b");
        ConsoleReadKey();
        ConsoleReadKey();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(ConsoleDeathTest, ScriptRunningOutEndsWith124) {
  EXPECT_EXIT(
      {
        kxtest::StartMachine("a");
        ConsoleReadKey();
        ConsoleReadKey();
      },
      ::testing::ExitedWithCode(124), "ran out");
}
