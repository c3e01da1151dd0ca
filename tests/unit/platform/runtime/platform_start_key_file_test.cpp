// Where the key script comes from: KXSETUP_KEYS, or the regular file KXSETUP_KEYFILE names,
// each at most 1 MiB.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/platform_start.h"
#include "tests/support/support.h"

using kxtest::TempDir;
using kxtest::WriteFile;

TEST(KeyFile, OnlyARegularFileOfAtMostOneMebibyteIsAScript) {
  TempDir t;
  const std::string limit(KeyScriptLimit - 1, ' ');
  WriteFile(t / "keys", "d Enter");
  WriteFile(t / "full", limit + "d");
  WriteFile(t / "over", limit + "d ");
  WriteFile(t / "empty", "");
  kxtest::MakeDir(t / "dir");
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((t / "keys").c_str(), (t / "link").c_str()), 0);
  struct Case {
    std::string file;
    bool ok;
    std::string said;  // in the message, after the file's name
  } cases[] = {
      {t / "keys", true, ""},
      {t / "link", true, ""},  // a link to a regular file is that file
      {t / "full", true, ""},
      {t / "empty", true, ""},
      {t / "over", false, " is larger than 1 MiB"},
      {t / "dir", false, " is not a regular file"},
      {t / "fifo", false, " is not a regular file"},  // and no wait for a writer
      {"/dev/zero", false, " is not a regular file"},
      {"/dev/null", false, " is not a regular file"},
      {t / "missing", false, " cannot be read (No such file or directory)"},
  };
  for (const Case& c : cases) {
    std::string script = "before", error;
    bool ok = KeyScriptFromSettings(nullptr, c.file.c_str(), script, error);
    EXPECT_EQ(ok, c.ok) << c.file << ": " << error;
    if (c.ok) {
      EXPECT_EQ(script, kxtest::ReadFile(c.file));
    } else {
      EXPECT_EQ(error, "KXSETUP_KEYFILE: " + c.file + c.said);
    }
  }
}

TEST(KeyFile, TheKeysSettingHasTheSameBoundAndWinsOverTheFile) {
  std::string script, error;
  std::string limit(KeyScriptLimit, 'x');
  EXPECT_TRUE(KeyScriptFromSettings(limit.c_str(), "/dev/zero", script, error)) << error;
  EXPECT_EQ(script.size(), KeyScriptLimit);
  std::string over = limit + " ";
  EXPECT_FALSE(KeyScriptFromSettings(over.c_str(), nullptr, script, error));
  EXPECT_EQ(error, "KXSETUP_KEYS is longer than 1 MiB");
}
