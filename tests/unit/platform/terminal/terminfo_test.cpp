// Parameterised capabilities filled in as tiparm fills them in, whichever way they are filled
// (the plain forms directly, the others by tiparm), for every parameterised capability the
// presenter uses, on terminal types of many kinds, over the screen's range of values; the plain
// forms taken apart fill in and tell their length alike.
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

// Where cap was taken apart (of the plain form), its parts fill it in as `want` and tell its
// length; returns whether they were compared.
bool PlainAlike(const PlainCap& plain, int a, int b, const std::string& want) {
  if (!plain.usable) return false;
  char text[PlainMaxLength];
  std::size_t n = PlainFill(plain, a, b, text);
  EXPECT_EQ(std::string(text, n), want) << a << "," << b;
  EXPECT_EQ(PlainLength(plain, a, b), want.size()) << a << "," << b;
  return true;
}

TEST_P(TerminfoParamTest, FillsInAsTiparmDoes) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(TerminfoLoad(GetParam(), slave));
  int compared = 0, plain = 0;
  for (const char* name : {"cup", "csr"}) {
    std::string cap = TerminfoString(name);
    if (cap.empty()) continue;
    PlainCap parts = TerminfoPlain(cap);
    for (int a = 0; a < 60; ++a)
      for (int b = 0; b < 90; b += 7) {
        std::string want(tiparm(cap.c_str(), a, b));
        EXPECT_EQ(TerminfoParam(cap, a, b), want) << name << " " << a << "," << b;
        ++compared;
        plain += PlainAlike(parts, a, b, want) ? 1 : 0;
      }
  }
  for (const char* name : {"hpa", "vpa", "cuf", "cub", "cud", "cuu", "ech", "setaf", "setab", "XM"}) {
    std::string cap = TerminfoString(name);
    if (cap.empty()) continue;
    PlainCap parts = TerminfoPlain(cap);
    for (int a = 0; a < 256; ++a) {
      std::string want(tiparm(cap.c_str(), a));
      EXPECT_EQ(TerminfoParam(cap, a), want) << name << " " << a;
      ++compared;
      plain += PlainAlike(parts, a, 0, want) ? 1 : 0;
    }
  }
  EXPECT_GT(compared, 0);
  if (std::string(GetParam()) == "xterm-256color") {
    EXPECT_GT(plain, 0);
  }
  TerminfoUnload();
  close(master);
  close(slave);
}

// Forms made up to reach the edges of taking apart: parameters in either order or twice, two
// %i, a percent sign, text around them, negative values; and forms not taken apart (a trailing
// percent, another conversion, a padding mark, text too long to keep) which TerminfoParam fills.
TEST(TerminfoPlainTest, TakenApartOnlyWhereItFillsInAlike) {
  std::string tooLong(50, 'x');
  struct Case {
    const char* cap;
    bool plain;
  } cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", true},
      {"\x1b[%p2%d;%p1%dR", true},
      {"%i%i%p1%d,%p2%d", true},
      {"%p1%d%p1%d%p2%d%%", true},
      {"%p2%d", true},
      {"plain text", true},
      {"\x1b[%p1%dX%", false},
      {"\x1b[%p1%02dX", false},
      {"\x1b[%p1%d$<5>X", false},
      {"a$<%p1%d>", false},
      {tooLong.c_str(), false},
  };
  for (const Case& c : cases) {
    PlainCap parts = TerminfoPlain(c.cap);
    EXPECT_EQ(parts.usable, c.plain) << c.cap;
    for (int a : {-12, -1, 0, 1, 9, 10, 99, 100, 255, 1000, 65535})
      for (int b : {-3, 0, 7, 79, 80, 12345}) {
        if (parts.usable) PlainAlike(parts, a, b, TerminfoParam(c.cap, a, b));
      }
  }
}

// ANSI forms with and without %i, 256 colours, eight, none, VT52's characters, a screen and a
// console, one whose cursor address puts the column first.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoParamTest,
                         ::testing::Values("xterm-256color", "xterm", "vt100", "vt52", "screen", "linux",
                                           "rxvt-unicode", "ansi", "sun", "adm3a", "wy50", "cygwin", "hurd"));

}  // namespace
