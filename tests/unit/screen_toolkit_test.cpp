/*
 * Drives the drawing layer from single text cells up to frames, cleared panels, saved screens and
 * key codes. A test starts a fresh machine, draws or feeds it scripted keys, then reads characters
 * and attributes back from the screen. Direct text output has to leave the console's cursor and
 * window alone, while clearing a panel resets them, and the checks pin down both sides.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/globals.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_start.h"
#include "screen/command_key.h"
#include "screen/frames.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "tests/support/support.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;
using kxtest::Utf8;

TEST(PutText, StoresCellsAcrossRowEndsAndLeavesTheConsoleAlone) {
  kxtest::StartMachine("");
  ConsoleWindow(3, 7, 78, 21);
  ConsoleGotoXY(5, 2);
  // Starts two cells before the right edge: "ab" fills columns 79 and 80, and "c" runs on into row
  // 2.
  PutText("abc", 79, 1, 0x1F);
  EXPECT_EQ(ScreenText(79, 1, 2), "ab");
  EXPECT_EQ(ScreenText(1, 2, 1), "c");
  EXPECT_EQ(ScreenAttr(1, 2), 0x1F);
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(ConsoleAttr(), 0x07);
  PutText("", 1, 1, 0x4F);
  EXPECT_EQ(ScreenAttr(1, 1), 0x07);
  // Row 48, column 1 is offset 7520; row 49 offset 7680.
  PutText("X", 1, 48, 0x07);
  PutText("Y", 1, 49, 0x07);
  // A cell takes two bytes, so row r starts at (r - 1) * 160: 47 * 160 = 7520 and 48 * 160 = 7680.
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

TEST(Frames, RepeatCharCounts) {
  EXPECT_TRUE(RepeatChar('x', 0).Empty());
  EXPECT_TRUE(RepeatChar('x', -5).Empty());
  EXPECT_EQ(RepeatChar('x', 3).View(), "xxx");
  // The count is capped at 255, and zero or a negative count gives an empty string.
  EXPECT_EQ(RepeatChar('x', 300).Length(), 255u);
}

TEST(Frames, DrawFrameEdgesSidesAndTitle) {
  kxtest::StartMachine("");
  DrawFrame(22, 10, 58, 15, "", 0x07);
  // Both corner columns belong to the frame: 58 - 22 + 1 = 37 cells, of which 35 are edge.
  EXPECT_EQ(ScreenText(22, 10, 37), Utf8("\xDA" + std::string(35, '\xC4') + "\xBF"));
  for (int row = 11; row <= 14; ++row) {
    EXPECT_EQ(ScreenText(22, row, 1), Utf8("\xB3"));
    EXPECT_EQ(ScreenText(58, row, 1), Utf8("\xB3"));
    EXPECT_EQ(ScreenText(23, row, 1), " ");
  }
  EXPECT_EQ(ScreenText(22, 15, 37), Utf8("\xC0" + std::string(35, '\xC4') + "\xD9"));
  DrawFrame(5, 30, 6, 32, "", 0x0E);
  // Two columns leave room for the corners alone, with no edge between them.
  EXPECT_EQ(ScreenText(5, 30, 2), Utf8("\xDA\xBF"));
  DrawFrame(1, 35, 80, 37, "T", 0x4F);
  // The title sits right after the corner, inside its own marks and blanks, and the edge resumes
  // behind it.
  EXPECT_EQ(ScreenText(1, 35, 8), Utf8("\xDA\xAE T \xAF\xC4\xC4"));
  EXPECT_EQ(ScreenText(80, 35, 1), Utf8("\xBF"));
  EXPECT_EQ(ScreenAttr(2, 35), 0x4F);
}

TEST(Frames, ClearPanelBlanksInsideAndResetsTheWindow) {
  kxtest::StartMachine("");
  PutText("zzzzzz", 21, 12, 0x0E);
  ConsoleSetAttr(0x1E);
  ClearPanel(22, 10, 58, 15);
  // The text covered columns 21 to 26. Column 21 is outside the panel and keeps its "z", 22
  // becomes the side of the frame, and 23 is blanked in the console's colour.
  EXPECT_EQ(ScreenText(21, 12, 3), "z" + Utf8("\xB3") + " ");
  EXPECT_EQ(ScreenAttr(23, 12), 0x1E);
  EXPECT_EQ(ScreenAttr(22, 10), 0x07);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  EXPECT_EQ(ConsoleAttr(), 0x1E);
}

TEST(SaveStack, RestoreBringsBackTheUpperRowsOnly) {
  kxtest::StartMachine("");
  int depth = SaveDepth();
  PutText("before", 1, 1, 0x07);
  SavedScreen s = nullptr;
  SaveScreen(s);
  EXPECT_EQ(SaveDepth(), depth + 1);
  PutText("after!", 1, 1, 0x07);
  PutText("low", 1, 30, 0x07);
  RestoreScreen(s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(SaveDepth(), depth);
  EXPECT_EQ(ScreenText(1, 1, 6), "before");
  EXPECT_EQ(ScreenText(1, 30, 3), "low");
}

TEST(SaveStack, RestoringAnOlderSaveGivesUpTheNewerOnes) {
  kxtest::StartMachine("");
  int depth = SaveDepth();
  SavedScreen a = nullptr, b = nullptr;
  PutText("A", 1, 1, 0x07);
  SaveScreen(a);
  PutText("B", 1, 1, 0x07);
  SaveScreen(b);
  // The newer save b is given up along with a, so its handle must not be restored afterwards.
  RestoreScreen(a);
  EXPECT_EQ(ScreenText(1, 1, 1), "A");
  EXPECT_EQ(SaveDepth(), depth);
}

TEST(SaveStackDeathTest, SeventhSaveAndUnheldReleaseAreRefused) {
  EXPECT_EXIT(
      {
        kxtest::StartMachine("");
        SavedScreen s[7] = {};
        for (auto& h : s) SaveScreen(h);
      },
      ::testing::ExitedWithCode(70), "seventh");
  EXPECT_EXIT(
      {
        kxtest::StartMachine("");
        SavedScreen s = nullptr;
        RestoreScreen(s);
      },
      ::testing::ExitedWithCode(70), "not held");
}

TEST(CommandKey, KeysBecomeCommandCodes) {
  // Letters count from 1 in either case and digits from 240, so "9" gives 249. Up is 72 and Down
  // 80, the character codes of "H" and "P", yet those letters must still come out as 8 and 16.
  struct Case {
    const char* script;
    std::uint16_t code;
  } cases[] = {{"a", 1},   {"A", 1},   {"d", 4},     {"Enter", 0},       {"@", 0},   {"Esc", 254},
               {"?", 255}, {"Up", 72}, {"Down", 80}, {"H", 8},           {"P", 16},  {"Space", 32},
               {"0", 240}, {"9", 249}, {"Tab", 201}, {"Backspace", 200}, {"F1", 59}, {"\"\xC3\x87\"", 64},
               {"End", 79}};
  for (const Case& c : cases) {
    kxtest::StartMachine(c.script);
    EXPECT_EQ(ReadCommandKey(), c.code) << c.script;
  }
}
