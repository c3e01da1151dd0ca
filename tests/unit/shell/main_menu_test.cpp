/*
 * Runs the main menu on scripted keys and mouse clicks and checks the letter it returns and the
 * screen and console it leaves.
 */
#include <gtest/gtest.h>

#include "common/globals.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "shell/main_menu.h"
#include "tests/support/support.h"

TEST(MainMenu, ChoicesByKeys) {
  // The bar starts on D and wraps, so Up gives C and Down gives A; Down Down Up goes A, B, A. Keys
  // without a meaning are passed over, and the bracketed key, typed ahead, is dropped before the
  // menu reads.
  struct Case {
    const char* script;
    char result;
  } cases[] = {{"Enter", 'D'},           {"b", 'B'},          {"B", 'B'},
               {"Up Enter", 'C'},        {"Down Enter", 'A'}, {"Down Down Up Enter", 'A'},
               {"Esc Space 5 z c", 'C'}, {"[a] Enter", 'D'}};
  for (const Case& k : cases) {
    kxtest::StartMachine(k.script);
    EXPECT_EQ(MainMenu(), k.result) << k.script;
    // The panel is gone, the banner stays; the console as the actions expect it.
    EXPECT_EQ(kxtest::ScreenText(23, 11, 17), "                 ");
    EXPECT_EQ(kxtest::ScreenText(78, 24, 2), "oo");
    EXPECT_EQ(ConsoleAttr(), 0x07);
    EXPECT_EQ(ConsoleWindowBottom(), 25);
    EXPECT_EQ(ConsoleWhereX(), 1);
  }
}

TEST(MainMenu, AClickOnAnEntryChoosesIt) {
  // Entries cover columns 23 to 57 of rows 11 to 14. Clicks on the border around them do nothing
  // and leave the bar on D, so Up Enter still gives C.
  struct Case {
    const char* script;
    char result;
  } cases[] = {{"Click 23 11", 'A'},       {"Click 40 12", 'B'},
               {"Click 57 13", 'C'},       {"Click 30 14", 'D'},
               {"Click 22 11 Enter", 'D'}, {"Click 58 12 Click 30 10 Click 30 15 Up Enter", 'C'}};
  for (const Case& k : cases) {
    kxtest::StartMachine(k.script);
    EXPECT_EQ(MainMenu(), k.result) << k.script;
  }
}

// Screens that read plain keys (the yes/no questions among them) drop clicks.
TEST(MainMenu, APlainKeyReadDropsClicks) {
  kxtest::StartMachine("Click 30 12 Click 30 12 y");
  EXPECT_EQ(ConsoleReadKey(), 'y');
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST(MainMenu, PreselectedChoicePaintsOnlyTheBanner) {
  kxtest::StartMachine("");
  MenuChoice = 'C';
  EXPECT_EQ(MainMenu(), 'C');
  EXPECT_EQ(kxtest::ScreenText(22, 10, 1), " ");
  EXPECT_EQ(ConsoleWindowLeft(), 2);
  EXPECT_EQ(ConsoleWindowTop(), 2);
  EXPECT_EQ(ConsoleWindowRight(), 79);
  EXPECT_EQ(ConsoleWindowBottom(), 24);
  // The cursor position counts from 0 and the window from 1, hence the + 1.
  EXPECT_EQ(CursorColumn() + 1, 2);
  EXPECT_EQ(CursorRow() + 1, 2);
  // The choice is a global, and left set it would make a later menu return at once.
  MenuChoice = 0;
}
