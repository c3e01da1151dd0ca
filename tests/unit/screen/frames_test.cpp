/*
 * Draws on a freshly started machine's screen and reads the cells back as text and attributes.
 * Frame characters are written as code page bytes, which Utf8 converts for the comparison.
 */
#include <gtest/gtest.h>

#include "platform/runtime/console.h"
#include "screen/frames.h"
#include "screen/put_text.h"
#include "tests/support/support.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;
using kxtest::Utf8;

TEST(Frames, RepeatCharCounts) {
  EXPECT_TRUE(RepeatChar('x', 0).Empty());
  EXPECT_TRUE(RepeatChar('x', -5).Empty());
  EXPECT_EQ(RepeatChar('x', 3).View(), "xxx");
  // A longer run is cut to 255 characters.
  EXPECT_EQ(RepeatChar('x', 300).Length(), 255u);
}

TEST(Frames, DrawFrameEdgesSidesAndTitle) {
  kxtest::StartMachine("");
  DrawFrame(22, 10, 58, 15, "", 0x07);
  // Columns 22 to 58 include both corners, leaving 35 for the line.
  EXPECT_EQ(ScreenText(22, 10, 37), Utf8("\xDA" + std::string(35, '\xC4') + "\xBF"));
  for (int row = 11; row <= 14; ++row) {
    EXPECT_EQ(ScreenText(22, row, 1), Utf8("\xB3"));
    EXPECT_EQ(ScreenText(58, row, 1), Utf8("\xB3"));
    EXPECT_EQ(ScreenText(23, row, 1), " ");
  }
  EXPECT_EQ(ScreenText(22, 15, 37), Utf8("\xC0" + std::string(35, '\xC4') + "\xD9"));
  // Two columns wide, the frame has corners and no line between them.
  DrawFrame(5, 30, 6, 32, "", 0x0E);
  EXPECT_EQ(ScreenText(5, 30, 2), Utf8("\xDA\xBF"));
  DrawFrame(1, 35, 80, 37, "T", 0x4F);
  EXPECT_EQ(ScreenText(1, 35, 8), Utf8("\xDA\xAE T \xAF\xC4\xC4"));
  EXPECT_EQ(ScreenText(80, 35, 1), Utf8("\xBF"));
  EXPECT_EQ(ScreenAttr(2, 35), 0x4F);
}

TEST(Frames, ClearPanelBlanksInsideAndResetsTheWindow) {
  kxtest::StartMachine("");
  PutText("zzzzzz", 21, 12, 0x0E);
  ConsoleSetAttr(0x1E);
  ClearPanel(22, 10, 58, 15);
  // Column 21 lies outside the panel and keeps its z; 22 is the border, 23 the blanked inside.
  EXPECT_EQ(ScreenText(21, 12, 3), "z" + Utf8("\xB3") + " ");
  EXPECT_EQ(ScreenAttr(23, 12), 0x1E);
  EXPECT_EQ(ScreenAttr(22, 10), 0x07);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  EXPECT_EQ(ConsoleAttr(), 0x1E);
}
