/*
 * Exercises the stack of saved screens: a restore brings back the upper rows and clears the
 * handle, restoring an older save drops the ones made after it, and misuse ends the process.
 */
#include <gtest/gtest.h>

#include "screen/put_text.h"
#include "screen/save_stack.h"
#include "tests/support/support.h"

using kxtest::ScreenText;

TEST(SaveStack, RestoreBringsBackTheUpperRowsOnly) {
  kxtest::StartMachine("");
  int depth = SaveDepth();
  PutText("before", 1, 1, 0x07);
  SavedScreen s = nullptr;
  SaveScreen(s);
  EXPECT_EQ(SaveDepth(), depth + 1);
  PutText("after!", 1, 1, 0x07);
  // Row 30 lies below the restored area, so this text outlives the restore while row 1 goes back.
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
  RestoreScreen(a);
  EXPECT_EQ(ScreenText(1, 1, 1), "A");
  EXPECT_EQ(SaveDepth(), depth);
}

TEST(SaveStackDeathTest, SeventhSaveAndUnheldReleaseAreRefused) {
  // The block runs in a child process, so its saves and its exit leave this process untouched.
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
