/*
 * Feeds one scripted key at a time to ReadCommandKey and compares the code it returns with a
 * table.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "screen/command_key.h"
#include "tests/support/support.h"

// Letters count from 1, so H is 8 and P 16, apart from Up's 72 and Down's 80.
TEST(CommandKey, KeysBecomeCommandCodes) {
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
