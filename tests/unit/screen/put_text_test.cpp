/*
 * Checks that text put on the screen lands in the right cells of the right adapter's memory
 * without disturbing the console's window, cursor or colour, and that hiding or showing the cursor
 * changes its shape.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_start.h"
#include "screen/put_text.h"
#include "tests/support/support.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;

TEST(PutText, StoresCellsAcrossRowEndsAndLeavesTheConsoleAlone) {
  kxtest::StartMachine("");
  ConsoleWindow(3, 7, 78, 21);
  ConsoleGotoXY(5, 2);
  // Columns 79 and 80 take "ab"; the next cell in memory is row 2, column 1, so "c" lands there.
  PutText("abc", 79, 1, 0x1F);
  EXPECT_EQ(ScreenText(79, 1, 2), "ab");
  EXPECT_EQ(ScreenText(1, 2, 1), "c");
  EXPECT_EQ(ScreenAttr(1, 2), 0x1F);
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(ConsoleAttr(), 0x07);
  // Empty text has no cells to colour, so the 0x07 already in the corner must survive.
  PutText("", 1, 1, 0x4F);
  EXPECT_EQ(ScreenAttr(1, 1), 0x07);
  // Row 48, column 1 is offset 7520; row 49 offset 7680.
  PutText("X", 1, 48, 0x07);
  PutText("Y", 1, 49, 0x07);
  EXPECT_EQ(VideoSegment(ColourSegment)[7520], 'X');
  EXPECT_EQ(VideoSegment(ColourSegment)[7680], 'Y');
  EXPECT_TRUE(InterruptsEnabled());
}

TEST(PutText, ModeSevenGoesToTheMonochromeArea) {
  PlatformStartUnattended("", {}, "mda");
  PutText("M", 1, 1, 0x07);
  EXPECT_EQ(VideoSegment(MonoSegment)[0], 'M');
  EXPECT_NE(VideoSegment(ColourSegment)[0], 'M');
}

TEST(CursorShape, OnAndOffShapesReachTheBios) {
  kxtest::StartMachine("");
  SetCursorVisible(true);
  EXPECT_EQ(CursorShape(), 0x0607);
  EXPECT_TRUE(CursorShown());
  SetCursorVisible(false);
  EXPECT_EQ(CursorShape(), 0x0820);
  EXPECT_FALSE(CursorShown());
}
