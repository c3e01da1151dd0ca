/*
 * Checks how the home directory is derived from a given path.
 */
#include <gtest/gtest.h>

#include "common/globals.h"
#include "shell/startup.h"
#include "tests/support/support.h"

// Without a single drive letter and colon in front, the current directory is used. An overlong
// path is cut to 65 characters, 3 + 62, and ends without a backslash.
TEST(HomeDir, FromKxValueOrCurrentDirectory) {
  kxtest::TempDir c;
  kxtest::StartMachine("", "C=" + c.path);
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
