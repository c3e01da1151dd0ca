// A scratch directory removed with all it holds, links removed and not followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/remove_tree.h"
#include "tests/support/support.h"

using kxtest::ListDir;
using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::TempDir;
using kxtest::WriteFile;

TEST(HostRemoveTree, EverythingBelowGoesLinksAreNotFollowed) {
  TempDir t;
  MakeDir(t / "outside");
  WriteFile(t / "outside/KEEP.TXT", "kept");
  std::string dir = t / "scratch";
  MakeDir(dir);
  MakeDir(dir + "/A");
  MakeDir(dir + "/A/B");
  MakeDir(dir + "/EMPTY");
  WriteFile(dir + "/A/B/DEEP.TXT", "x");
  // Enough entries that one reading of the directory spans several getdents64 calls.
  for (int i = 0; i < 600; ++i) WriteFile(dir + "/A/FILE" + std::to_string(i) + ".TMP", "y");
  ASSERT_EQ(symlink((t / "outside").c_str(), (dir + "/LINK").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (dir + "/A/DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/PIPE").c_str(), 0600), 0);
  EXPECT_TRUE(RemoveTree(dir));
  EXPECT_FALSE(PathExists(dir));
  EXPECT_EQ(ListDir(t / "outside"), std::vector<std::string>{"KEEP.TXT"});
}

TEST(HostRemoveTree, WhatIsNotADirectoryOrIsMissingIsLeftAlone) {
  TempDir t;
  WriteFile(t / "FILE", "f");
  MakeDir(t / "real");
  ASSERT_EQ(symlink((t / "real").c_str(), (t / "link").c_str()), 0);
  EXPECT_FALSE(RemoveTree(t / "FILE"));
  EXPECT_TRUE(PathExists(t / "FILE"));
  EXPECT_FALSE(RemoveTree(t / "link"));  // a link to a directory is not taken for it
  EXPECT_TRUE(PathExists(t / "real"));
  EXPECT_FALSE(RemoveTree(t / "missing"));
  EXPECT_FALSE(RemoveTree(""));
}
