// The problem screen: its texts and colours, where it leaves the console, and its wait.
#include <gtest/gtest.h>

#include "platform/dos/clock.h"
#include "platform/runtime/console.h"
#include "screen/put_text.h"
#include "services/problem_report.h"
#include "tests/support/support.h"

using kxtest::ScreenAttr;
using kxtest::ScreenRow;
using kxtest::ScreenText;

namespace {
const std::string Thanks = " Thankyou for your support of my work,   Rensik  -  Keep the faith!";

// Cuts as well as pads: a text longer than the width loses its end, so an expected row has exactly
// the width asked for.
std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}
}  // namespace

TEST(ReportProblem, TextsOfEveryCode) {
  // Code 6 needs a second row for its text, which pushes the thanks from row 9 to row 10. Codes 9
  // and 0 have no text of their own, yet the reference number is still shown behind the bare
  // apology.
  struct Case {
    int code, reference;
    std::string row7, row8;
    int thanksRow;
  } cases[] = {
      {2, 1, " Sorry, got a problem somewhere... Please contact Quillmoor Software. (1)", "", 9},
      {3, 5, " Sorry, cannot find the library file, ZUMEK.LBR! (5)", "", 9},
      {4, 10, " Sorry, unable to unpack the library file, ZUMEK.LBR! (10)", "", 9},
      {5, 15, " Sorry, unable to install user information into KX! (15)", "", 9},
      {6, 20, " Sorry, unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP!",
       "Be sure PKZIP.EXE is in your work directory or in the DOS path. (20)", 10},
      {9, 255, " Sorry,  (255)", "", 9},
      {0, 0, " Sorry,  (0)", "", 9},
  };
  for (const Case& k : cases) {
    kxtest::StartMachine("");
    // Something on every row, to see what the report wipes.
    for (int row = 1; row <= 25; ++row)
      PutText(std::string(80, '#'), 1, static_cast<std::uint8_t>(row), 0x07);
    // The cast lets codes without a text of their own, such as 9, reach the report.
    ReportProblem(static_cast<Problem>(k.code), static_cast<std::uint8_t>(k.reference));
    // The report wipes columns 2 to 79 of rows 5 to 24, so rows 4 and 25 and both outer columns
    // keep their filler.
    EXPECT_EQ(ScreenRow(4), std::string(80, '#')) << k.code;
    EXPECT_EQ(ScreenRow(25), std::string(80, '#')) << k.code;
    for (int row = 5; row <= 24; ++row) {
      EXPECT_EQ(ScreenText(1, row, 1), "#");
      EXPECT_EQ(ScreenText(80, row, 1), "#");
    }
    EXPECT_EQ(ScreenText(2, 5, 78), std::string(78, ' '));
    EXPECT_EQ(ScreenText(2, 6, 78), std::string(78, ' '));
    EXPECT_EQ(ScreenText(2, 7, 78), Padded(k.row7, 78)) << k.code;
    EXPECT_EQ(ScreenText(2, 8, 78), Padded(k.row8, 78)) << k.code;
    // A blank row parts the message from the thanks: row 8 in most cases, row 9 for code 6.
    EXPECT_EQ(ScreenText(2, k.thanksRow - 1, 78), std::string(78, ' ')) << k.code;
    EXPECT_EQ(ScreenText(2, k.thanksRow, 78), Padded(Thanks, 78)) << k.code;
    EXPECT_EQ(ScreenText(2, k.thanksRow + 1, 78), std::string(78, ' ')) << k.code;
    EXPECT_EQ(ScreenAttr(2, 7), 0x0F);
    EXPECT_EQ(ScreenAttr(2, k.thanksRow), 0x0E);
    // The text starts at column 2, so its last character is at column size + 1.
    EXPECT_EQ(ScreenAttr(static_cast<int>(Thanks.size()) + 1, k.thanksRow), 0x0E);
    EXPECT_EQ(ConsoleAttr(), 0x0E);
    EXPECT_EQ(ConsoleWindowLeft(), 2);
    EXPECT_EQ(ConsoleWindowTop(), 5);
    EXPECT_EQ(ConsoleWindowRight(), 79);
    EXPECT_EQ(ConsoleWindowBottom(), 24);
  }
}

TEST(ReportProblem, TypedAheadKeysEndTheWaitAtOnceAndAreDiscarded) {
  // F1 stands between two plain keys, so the discarding must get past a function key as well.
  kxtest::StartMachine("[a F1 b]");
  std::uint64_t start = ClockNowMs();
  ReportProblem(Problem::LibraryMissing, RefLibraryMissing);
  // One millisecond passes instead of the full pause, and no key is left for the next reader.
  EXPECT_EQ(ClockNowMs() - start, 1u);
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST(ReportProblem, WithoutAKeyItStaysTwoAndAHalfSecondsAndIsCaughtOnce) {
  kxtest::TempDir t;
  kxtest::MakeDir(t / "snaps");
  kxtest::StartMachine("", {}, t / "snaps");
  std::uint64_t start = ClockNowMs();
  ReportProblem(Problem::LibraryUnpack, RefLibraryUnpack);
  // The full 2500 ms and the same single millisecond that the case with keys takes.
  EXPECT_EQ(ClockNowMs() - start, 2501u);
  auto snaps = kxtest::ReadSnapshots(t / "snaps");
  // Exactly one snapshot: the wait must not be recorded again while it goes on.
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].reason, "pause");
  EXPECT_EQ(snaps[0].Text(2, 7, 58), " Sorry, unable to unpack the library file, ZUMEK.LBR! (10)");
}
