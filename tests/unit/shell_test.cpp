/*
 * Covers the program's start and its main menu in the order a run meets them: finding the home
 * directory, reading the command line and checking the display, then choosing an action. Start-up
 * and menu share the global menu choice: the command line can set it, and a menu that finds it set
 * returns it without waiting for a key. The tests therefore start a machine first and look at
 * globals and screen afterwards.
 */
#include <gtest/gtest.h>

#include "common/globals.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_start.h"
#include "shell/display_check.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "tests/support/support.h"

TEST(HomeDir, FromKxValueOrCurrentDirectory) {
  kxtest::TempDir c;
  kxtest::StartMachine("", "C=" + c.path);
  // A path has to begin with one letter and a colon, otherwise the current directory stands in for
  // it. A closing backslash is added when missing and not doubled, but the 65-character limit
  // comes first: the last case keeps 3 + 62 characters and gets none.
  struct Case {
    std::string value, home;
  } cases[] = {{"D:\\BBS", "D:\\BBS\\"},
               {"D:", "D:\\"},
               {"d:\\bbs\\", "d:\\bbs\\"},
               {"\\BBS", "C:\\"},
               {"1:\\BBS", "C:\\"},
               {"DD:\\BBS", "C:\\"},
               {"", "C:\\"},
               {"C:\\" + std::string(70, 'A'), "C:\\" + std::string(62, 'A')}};
  for (const Case& k : cases) {
    SetHomeDirFrom(k.value);
    EXPECT_EQ(HomeDir.Str(), k.home) << k.value;
  }
}

TEST(DisplayCheck, CommandLineArgumentSetsChoiceAndRunOnce) {
  // The first word alone decides. Its first letter, made upper case, counts if it is A, B or C,
  // and a length above one asks for a single run: "BATCH" gives B and a single run, "XY" no choice
  // but still a single run.
  struct Case {
    const char* tail;
    char choice;
    bool once;
  } cases[] = {{"", 0, false},   {" A", 'A', false}, {" c", 'C', false}, {" BATCH", 'B', true},
               {" D", 0, false}, {" X", 0, false},   {" XY", 0, true},   {" b second", 'B', false}};
  for (const Case& k : cases) {
    PlatformStartUnattended("");
    // The tail has to be in place before SetUpParameters, which reads it.
    SetCommandTail(k.tail);
    SetUpParameters();
    EXPECT_EQ(MenuChoice, k.choice) << k.tail;
    EXPECT_EQ(RunOnce, k.once) << k.tail;
    EXPECT_FALSE(QuitFlag);
  }
}

TEST(DisplayCheck, AcceptedDisplayIsEmptyIn50RowsWithTheCursorHidden) {
  PlatformStartUnattended("");
  // Leaves something on the screen, so that the blank check below proves it was cleared.
  ConsoleWrite("left by DOS");
  SetUpParameters();
  EXPECT_EQ(VideoRows(), 50);
  EXPECT_EQ(BiosVideoMode(), 3);
  EXPECT_FALSE(CursorShown());
  EXPECT_EQ(kxtest::ScreenText(1, 1, 11), "           ");
  EXPECT_EQ(ConsoleWindowBottom(), 50);
  EXPECT_EQ(CursorOnShape, 0x0607);
  EXPECT_EQ(CursorOffShape, 0x0820);
}

TEST(DisplayCheck, AdapterTests) {
  // The two checks are separate: CGA has the text mode but not a good enough adapter, and MDA
  // lacks both.
  struct Case {
    const char* adapter;
    bool textMode, adapterOk;
  } cases[] = {{"vga", true, true}, {"ega", true, true}, {"cga", true, false}, {"mda", false, false}};
  for (const Case& k : cases) {
    PlatformStartUnattended("", {}, k.adapter);
    EXPECT_EQ(CheckTextMode(), k.textMode) << k.adapter;
    EXPECT_EQ(CheckAdapter(), k.adapterOk) << k.adapter;
  }
}

TEST(DisplayCheck, EgaKeepsItsWindowAt43Rows) {
  PlatformStartUnattended("", {}, "ega");
  SetUpParameters();
  EXPECT_EQ(VideoRows(), 43);
  // The window has to end at the real last row, 43 here, and not at the 50 of the default adapter.
  EXPECT_EQ(ConsoleWindowBottom(), 43);
}

TEST(MainMenu, ChoicesByKeys) {
  // The bar begins on D, the last entry, so Down wraps to A. A letter chooses at once in either
  // case, while a key typed ahead, in brackets, is thrown away and Enter still gives D.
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
  // The corners and edges of the clickable area are columns 23 and 57, rows 11 and 14; one cell
  // further out is border. Missed clicks neither choose nor move the bar.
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
  // The panel's corner would be here, so a blank shows that the panel was not drawn.
  EXPECT_EQ(kxtest::ScreenText(22, 10, 1), " ");
  EXPECT_EQ(ConsoleWindowLeft(), 2);
  EXPECT_EQ(ConsoleWindowTop(), 2);
  EXPECT_EQ(ConsoleWindowRight(), 79);
  EXPECT_EQ(ConsoleWindowBottom(), 24);
  EXPECT_EQ(CursorColumn() + 1, 2);
  EXPECT_EQ(CursorRow() + 1, 2);
  // Cleared because the global outlives this test and would preselect C in another one.
  MenuChoice = 0;
}
