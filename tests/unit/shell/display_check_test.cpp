/*
 * Checks how start-up reads the command line and judges the display adapter, and what state it
 * leaves the screen in: cleared, cursor hidden, and with as many rows as the adapter gives.
 */
#include <gtest/gtest.h>

#include "common/globals.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_start.h"
#include "shell/display_check.h"
#include "tests/support/support.h"

TEST(DisplayCheck, CommandLineArgumentSetsChoiceAndRunOnce) {
  // A first letter from A to C, in either case, becomes the choice. A longer first word asks for a
  // single run even when its letter is refused, as with "XY"; a second word does not count, so "b
  // second" is no single run.
  struct Case {
    const char* tail;
    char choice;
    bool once;
  } cases[] = {{"", 0, false},   {" A", 'A', false}, {" c", 'C', false}, {" BATCH", 'B', true},
               {" D", 0, false}, {" X", 0, false},   {" XY", 0, true},   {" b second", 'B', false}};
  for (const Case& k : cases) {
    PlatformStartUnattended("");
    SetCommandTail(k.tail);
    SetUpParameters();
    EXPECT_EQ(MenuChoice, k.choice) << k.tail;
    EXPECT_EQ(RunOnce, k.once) << k.tail;
    EXPECT_FALSE(QuitFlag);
  }
}

TEST(DisplayCheck, AcceptedDisplayIsEmptyIn50RowsWithTheCursorHidden) {
  PlatformStartUnattended("");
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
  // CGA passes the text mode test but fails the adapter test; MDA fails both.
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
  // EGA ends up with 43 rows where the default adapter gets 50, and the console window must
  // follow.
  EXPECT_EQ(VideoRows(), 43);
  EXPECT_EQ(ConsoleWindowBottom(), 43);
}
