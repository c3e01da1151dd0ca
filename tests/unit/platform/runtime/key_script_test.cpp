/*
 * Checks how ParseKeyScript turns the text of a key script into ScriptItems: keys typed at a wait,
 * groups typed ahead, mouse clicks and Ctrl-Break. Good scripts go through the Parse helper, while
 * malformed ones call the parser directly and must give both false and a message. Expected keys
 * are BIOS key words, with the scan code in the high byte and the character in the low one.
 */
#include "platform/runtime/key_script.h"
#include <gtest/gtest.h>
#include "platform/dos/bios_keyboard.h"

namespace {

// A refusal fails the test but does not stop it, so callers that index the items assert their
// number first.
std::vector<ScriptItem> Parse(std::string_view s) {
  std::vector<ScriptItem> items;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(s, items, error)) << error;
  return items;
}

}  // namespace

TEST(KeyScript, NamesStringsAndSingleCharacters) {
  // Names match in either case, and within quotes a backslash escapes a quote or a backslash.
  auto items = Parse(
      "Enter esc SPACE Tab Backspace Up Down Left Right Home End PgUp PgDn Ins Del F1 f10 x \"a\\\"b\\\\\"");
  std::vector<KeyWord> keys;
  for (const auto& i : items) {
    ASSERT_FALSE(i.ahead);
    for (KeyWord k : i.keys) keys.push_back(k);
  }
  std::vector<KeyWord> want = {CharKey(13, 0x1C),
                               CharKey(27, 1),
                               CharKey(32, 0x39),
                               CharKey(9, 0x0F),
                               CharKey(8, 0x0E),
                               ExtendedKey(0x48),
                               ExtendedKey(0x50),
                               ExtendedKey(0x4B),
                               ExtendedKey(0x4D),
                               ExtendedKey(0x47),
                               ExtendedKey(0x4F),
                               ExtendedKey(0x49),
                               ExtendedKey(0x51),
                               ExtendedKey(0x52),
                               ExtendedKey(0x53),
                               ExtendedKey(0x3B),
                               ExtendedKey(0x44),
                               'x',
                               'a',
                               '"',
                               'b',
                               '\\'};
  EXPECT_EQ(keys, want);
  // Each key of a string is its own item: typed at its own wait.
  EXPECT_EQ(items.size(), want.size());
}

TEST(KeyScript, TypedAheadGroupsAndBracketsTouchingTheirItems) {
  // Six keys make five items, since b and c share a group. The quoted bracket is a plain
  // character.
  auto items = Parse("a [b c] [Enter] [\"[\"] d");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[0].ahead);
  EXPECT_TRUE(items[1].ahead);
  EXPECT_EQ(items[1].keys, (std::vector<KeyWord>{'b', 'c'}));
  EXPECT_TRUE(items[2].ahead);
  EXPECT_EQ(items[3].keys, (std::vector<KeyWord>{'['}));
  EXPECT_FALSE(items[4].ahead);
}

TEST(KeyScript, CtrlCAndCodePageCharacters) {
  // C3 9F is sharp s, 0xE1 in code page 437. E2 97 84 is the left-pointing triangle, 0x11 there.
  auto items = Parse("ctrl-c \"\xC3\x9F\" \xE2\x97\x84");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].ctrlBreak);
  EXPECT_EQ(items[1].keys, (std::vector<KeyWord>{0xE1}));
  EXPECT_EQ(items[2].keys, (std::vector<KeyWord>{0x11}));
}

TEST(KeyScript, MalformedScriptsAreRefused) {
  // Among these, "\n" fails because only a quote or a backslash may be escaped, and the last
  // because code page 437 lacks the character.
  for (const char* bad : {"Enterr", "\"open", "[a", "a]", "[[a]]", "\"\\n\"", "F11", "\xE4\xB8\xAD"}) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(bad, items, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(KeyScript, ClicksAndShiftedFunctionKeys) {
  // 1 1 and 80 50 are the outermost positions accepted.
  auto items = Parse("Click 1 1 click 80 50 [a] CLICK 12 7 Shift-F7 shift-f10");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_TRUE(items[0].click);
  EXPECT_EQ(items[0].col, 1);
  EXPECT_EQ(items[0].row, 1);
  EXPECT_TRUE(items[0].keys.empty());
  EXPECT_EQ(items[1].col, 80);
  EXPECT_EQ(items[1].row, 50);
  EXPECT_TRUE(items[2].ahead);
  EXPECT_TRUE(items[3].click);
  EXPECT_EQ(items[3].col, 12);
  EXPECT_EQ(items[3].row, 7);
  // Shift-F1 has scan code 0x54, so F7 gives 0x54+6 = 0x5A and F10 gives 0x5D.
  EXPECT_EQ(items[4].keys, (std::vector<KeyWord>{0x5A00}));
  EXPECT_EQ(items[5].keys, (std::vector<KeyWord>{0x5D00}));
}

TEST(KeyScript, MalformedClicksAreRefused) {
  // 0, 81 and 51 lie just outside the bounds, and a click cannot be typed ahead in brackets.
  for (const char* bad : {"Click", "Click 1", "Click 0 1", "Click 81 1", "Click 1 51", "Click x 1",
                          "Click 1 2x", "[Click 1 1]", "Click 1000 1", "Shift-F11", "Shift-"}) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(bad, items, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}
