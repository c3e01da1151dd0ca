// Parameterised capabilities filled in as tiparm fills them in, whichever way they are filled
// (the plain forms directly, the others by tiparm), for every parameterised capability the
// presenter uses, on terminal types of many kinds, over the screen's range of values.
#include <curses.h>
#include <pty.h>
#include <term.h>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminfo.h"

namespace {

class TerminfoParamTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoParamTest, FillsInAsTiparmDoes) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(TerminfoLoad(GetParam(), slave));
  int compared = 0;
  for (const char* name : {"cup", "csr"}) {
    std::string cap = TerminfoString(name);
    if (cap.empty()) continue;
    for (int a = 0; a < 60; ++a)
      for (int b = 0; b < 90; b += 7) {
        EXPECT_EQ(TerminfoParam(cap, a, b), std::string(tiparm(cap.c_str(), a, b)))
            << name << " " << a << "," << b;
        ++compared;
      }
  }
  for (const char* name : {"hpa", "vpa", "cuf", "cub", "cud", "cuu", "ech", "setaf", "setab", "XM"}) {
    std::string cap = TerminfoString(name);
    if (cap.empty()) continue;
    for (int a = 0; a < 256; ++a) {
      EXPECT_EQ(TerminfoParam(cap, a), std::string(tiparm(cap.c_str(), a))) << name << " " << a;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
  TerminfoUnload();
  close(master);
  close(slave);
}

// ANSI forms with and without %i, 256 colours, eight, none, VT52's characters, a screen and a
// console, one whose cursor address puts the column first.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoParamTest,
                         ::testing::Values("xterm-256color", "xterm", "vt100", "vt52", "screen", "linux",
                                           "rxvt-unicode", "ansi", "sun", "adm3a", "wy50", "cygwin", "hurd"));

}  // namespace
