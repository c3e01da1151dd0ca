// The builder from the help panel to the written table: the screens, the save question, the
// storing log, defaults across two builds, and a home directory without SUPP.
#include "drivetable/drive_table_builder.h"

#include <cstdio>

#include "platform/dos/clock.h"
#include "screen/put_text.h"
#include "tests/unit/drivetable/drive_fixture.h"

using kxtest::Snapshot;
using kxtest::Utf8;

namespace {
std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

const std::string HelpText[] = {
    " Kravix!  has a built-in filefinder which requires a  drive ",
    " configuration  table.  You may select up to 120 individual ",
    " paths, a default upload  and a default download  path  for ",
    " Kravix!  to  use.  At minimum,  you must specify a default ",
    " upload and download path. They may however, be one and the ",
    " same. If no paths are specified, Kravix!  will disable the ",
    " built-in filefinder and will use the  main KX directory as ",
    " its default upload and download paths.                     ",
    "                             Strike a key when ready . . .  ",
};

bool ShowsText(const std::vector<Snapshot>& shots, const std::string& text) {
  for (const Snapshot& s : shots) {
    for (int row = 1; row <= 25; ++row) {
      if (s.Row(row).find(text) != std::string::npos) return true;
    }
  }
  return false;
}
}  // namespace

class BuilderTest : public DriveTest {
 protected:
  std::vector<Snapshot> shots;

  void Build() {
    BuildDriveTable();
    shots = kxtest::ReadSnapshots(snaps);
  }
  std::string Table() const { return kxtest::ReadFile(Host("BBS/SUPP/KXDRIVE.TBL")); }
  static std::string Line(const std::string& table, int n) {  // from 1, without CR LF
    std::size_t at = 0;
    for (int i = 1; i < n; ++i) at = table.find("\r\n", at) + 2;
    return table.substr(at, table.find("\r\n", at) - at);
  }
};

TEST_F(BuilderTest, HelpPanelFrameAndTheScreenGivenBack) {
  Dir("BBS/SUPP");
  Start("x q");
  for (int row = 1; row <= 25; ++row) PutText(std::string(80, '#'), 1, static_cast<std::uint8_t>(row), 0x1E);
  Build();
  ASSERT_GE(shots.size(), 2u);
  const Snapshot& help = shots[0];
  EXPECT_EQ(help.Text(10, 9, 62), Utf8("\xDA" + std::string(60, '\xC4') + "\xBF"));
  EXPECT_EQ(help.Text(10, 19, 62), Utf8("\xC0" + std::string(60, '\xC4') + "\xD9"));
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(help.Text(11, 10 + i, 60), HelpText[i]) << i;
    EXPECT_EQ(help.Text(10, 10 + i, 1), Utf8("\xB3"));
    EXPECT_EQ(help.Attr(11, 10 + i), 0x4F);
    EXPECT_EQ(help.Attr(70, 10 + i), 0x4F);
  }
  EXPECT_EQ(help.Attr(10, 9), 0x4F);
  EXPECT_EQ(help.Text(1, 1, 80), std::string(80, ' '));  // the caller's window cleared
  EXPECT_EQ(help.cursorCol, 70);
  EXPECT_EQ(help.cursorRow, 18);

  const Snapshot& picker = shots[1];
  EXPECT_EQ(picker.Row(1), Utf8("\xDA\xAE Building Kravix! Drive Configuration Table From C \xAF" +
                                std::string(25, '\xC4') + "\xBF"));
  EXPECT_EQ(picker.Row(25), Utf8("\xC0" + std::string(78, '\xC4') + "\xD9"));
  EXPECT_EQ(picker.Text(1, 12, 1), Utf8("\xB3"));
  EXPECT_EQ(picker.Attr(1, 1), 0x07);
  EXPECT_EQ(picker.Text(2, 2, 10), "   1... C:");

  for (int row = 1; row <= 25; ++row) EXPECT_EQ(kxtest::ScreenRow(row), std::string(80, '#')) << row;
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowBottom(), 25);
  EXPECT_TRUE(DriveLetters.Empty());
}

TEST_F(BuilderTest, NothingMarkedAndNoDefaultAsksNothingAndWritesAnEmptyTable) {
  Dir("BBS/SUPP");
  Start("x q");
  std::uint64_t start = ClockNowMs();
  Build();
  EXPECT_GE(ClockNowMs() - start, 1000u);
  EXPECT_FALSE(ShowsText(shots, "Save Drive Table"));
  EXPECT_FALSE(ShowsText(shots, "Storing"));
  std::string table = Table();
  EXPECT_EQ(Line(table, 1), "UL=");
  EXPECT_EQ(Line(table, 2), "DL=");
  EXPECT_EQ(Line(table, 3), "001=");
  EXPECT_EQ(Line(table, 122), "120=");
  EXPECT_EQ(table.size(), 3u + 2u + 3u + 2u + 120u * 6u);
  EXPECT_FALSE(kxtest::PathExists(Host("KXDRIVE.TBL")));
}

TEST_F(BuilderTest, AnyAnswerButNStoresTheMarksInScanOrder) {
  struct Case {
    std::string answer;
    bool stored;
  } cases[] = {{"Enter", true}, {"y", true},     {"Y", true},  {"Esc", true},
               {"F1", true},    {"Space", true}, {"n", false}, {"N", false}};
  Dir("BBS/SUPP");  // one directory per level: C:, C:\BBS, C:\BBS\SUPP in this order
  for (const Case& k : cases) {
    DriveTable = DriveTableRecord{};
    DriveTable.Started = true;  // as an earlier build of this run left it
    DriveTable.Paths[0] = "C:\\OLD1";
    DriveTable.Paths[5] = "C:\\OLD6";
    Start("x Down Down m Up Up m q " + k.answer);
    Build();
    const Snapshot* question = nullptr;
    for (const Snapshot& s : shots) {
      if (s.Text(2, 24, 24) == " Save Drive Table (Y/n) ") question = &s;
    }
    ASSERT_NE(question, nullptr) << k.answer;
    EXPECT_EQ(question->Attr(2, 24), 0x0E);
    EXPECT_EQ(question->Text(26, 24, 54), std::string(54, ' '));
    EXPECT_EQ(question->cursorCol, 26);
    EXPECT_EQ(question->cursorRow, 24);
    std::string table = Table();
    if (k.stored) {
      EXPECT_EQ(Line(table, 3), "001=C:") << k.answer;
      EXPECT_EQ(Line(table, 4), "002=C:\\BBS\\SUPP") << k.answer;
      EXPECT_EQ(Line(table, 8), "006=") << k.answer;
      const Snapshot& log = shots.back();
      EXPECT_EQ(log.reason, "pause");
      EXPECT_EQ(log.Text(2, 23, 78), Padded("   1: Storing C:", 78));
      EXPECT_EQ(log.Text(2, 24, 78), Padded("   2: Storing C:\\BBS\\SUPP", 78));
      EXPECT_EQ(log.Attr(2, 24), 0x0F);
      EXPECT_EQ(log.Attr(7, 24), 0x0F);
      EXPECT_EQ(log.Attr(8, 24), 0x0A);
      EXPECT_EQ(log.Attr(16, 24), 0x0F);
      EXPECT_EQ(MarkedCount, 2);
    } else {
      EXPECT_EQ(Line(table, 3), "001=C:\\OLD1") << k.answer;
      EXPECT_EQ(Line(table, 8), "006=C:\\OLD6") << k.answer;
      EXPECT_FALSE(ShowsText(shots, "Storing")) << k.answer;
    }
    EXPECT_FALSE(kxtest::PathExists(Host("KXDRIVE.TBL"))) << k.answer;
    std::filesystem::remove_all(snaps);
  }
}

TEST_F(BuilderTest, DefaultsDetectedOnceAndNKeepsThePathsOfTheBuildBefore) {
  Dir("BBS/ULS");
  Dir("BBS/DLS");
  Dir("BBS/SUPP");
  // First build: C: marked and stored. Second build: another mark, answered n.
  Start("x m q Enter x Down m q n");
  Build();
  std::size_t firstShots = shots.size();
  std::string first = Table();
  EXPECT_EQ(Line(first, 1), "UL=C:\\BBS\\ULS");
  EXPECT_EQ(Line(first, 2), "DL=C:\\BBS\\DLS");
  EXPECT_EQ(Line(first, 3), "001=C:");
  EXPECT_TRUE(ShowsText(shots, Utf8("\x11\xC4\xC4 Default Download Path")));
  EXPECT_TRUE(ShowsText(shots, Utf8("\x11\xC4\xC4 Default Upload Path")));
  const Snapshot& log = shots.back();
  EXPECT_EQ(log.Text(2, 22, 16), "   1: Storing C:");
  EXPECT_EQ(log.Text(2, 23, 78), Padded(" Storing Upload Path   C:\\BBS\\ULS", 78));
  EXPECT_EQ(log.Text(2, 24, 78), Padded(" Storing Download Path C:\\BBS\\DLS", 78));
  EXPECT_EQ(log.Attr(2, 24), 0x0A);
  EXPECT_EQ(log.Attr(24, 24), 0x0A);
  EXPECT_EQ(log.Attr(25, 24), 0x0F);

  Build();
  std::vector<Snapshot> second(shots.begin() + static_cast<std::ptrdiff_t>(firstShots), shots.end());
  ASSERT_GE(second.size(), 2u);
  EXPECT_FALSE(ShowsText(second, Utf8("\x11\xC4\xC4")));    // no default detected again
  EXPECT_TRUE(ShowsText(second, " Storing Upload Path "));  // the table still holds them
  std::string again = Table();
  EXPECT_EQ(Line(again, 1), "UL=C:\\BBS\\ULS");
  EXPECT_EQ(Line(again, 2), "DL=C:\\BBS\\DLS");
  EXPECT_EQ(Line(again, 3), "001=C:");
  EXPECT_EQ(Line(again, 4), "002=");
  EXPECT_FALSE(kxtest::PathExists(Host("KXDRIVE.TBL")));
}

// ---- the table an earlier run left ---------------------------------------------------------

namespace {
// A table file as the builder writes it: UL, DL and 120 numbered lines, CR LF each.
std::string TableText(const std::string& ul, const std::string& dl, const std::vector<std::string>& paths) {
  std::string t = "UL=" + ul + "\r\n" + "DL=" + dl + "\r\n";
  for (int n = 1; n <= 120; ++n) {
    char key[8];
    std::snprintf(key, sizeof key, "%03d=", n);
    t += key + (n <= static_cast<int>(paths.size()) ? paths[static_cast<std::size_t>(n - 1)] : "") + "\r\n";
  }
  return t;
}
}  // namespace

// A look at the picker keeps what an earlier run stored: nothing marked, or an answer of N,
// writes the same table again; a Y stores the marks with the stored defaults.
TEST_F(BuilderTest, TheFirstBuildStartsFromTheStoredTable) {
  std::vector<std::string> stored;
  for (int i = 1; i <= 120; ++i) stored.push_back("E:\\FILES\\AREA" + std::to_string(i));
  const std::string old = TableText("E:\\UP", "E:\\DOWN\\NEW", stored);
  struct Case {
    const char* what;
    std::string keys;
    bool marksStored;
  } cases[] = {
      {"Q with nothing marked", "x q", false},      {"Esc with nothing marked", "x Esc", false},
      {"marks answered n", "x m m q n", false},     {"a mark and a mark taken back", "x m Up m q", false},
      {"marks answered y", "x m Down m q y", true},
  };
  Dir("BBS/SUPP");
  for (const Case& k : cases) {
    DriveTable = DriveTableRecord{};
    kxtest::WriteFile(Host("BBS/SUPP/KXDRIVE.TBL"), old);
    Start(k.keys);
    Build();
    std::string table = Table();
    if (!k.marksStored) {
      EXPECT_EQ(table, old) << k.what;
    } else {
      EXPECT_EQ(table, TableText("E:\\UP", "E:\\DOWN\\NEW", {"C:", "C:\\BBS\\SUPP"})) << k.what;
    }
    EXPECT_TRUE(ShowsText(shots, " Storing Upload Path   E:\\UP")) << k.what;
    EXPECT_FALSE(kxtest::PathExists(Host("KXDRIVE.TBL"))) << k.what;
    std::filesystem::remove_all(snaps);
  }
}

// The scan's automatic defaults fill only what the stored table leaves empty; a table with
// gaps between its paths comes back with them closed up, as a build stores them.
TEST_F(BuilderTest, StoredDefaultsWinOverDetectedOnesAndGapsCloseUp) {
  Dir("BBS/ULS");
  Dir("BBS/DLS");
  Dir("BBS/SUPP");
  std::string old = TableText("D:\\INCOMING", "", {"C:\\A", "", "C:\\B"});
  kxtest::WriteFile(Host("BBS/SUPP/KXDRIVE.TBL"), old);
  Start("x q");
  Build();
  EXPECT_EQ(Table(), TableText("D:\\INCOMING", "C:\\BBS\\DLS", {"C:\\A", "C:\\B"}));
  EXPECT_TRUE(ShowsText(shots, Utf8("\x11\xC4\xC4 Default Download Path")));
  EXPECT_FALSE(ShowsText(shots, Utf8("\x11\xC4\xC4 Default Upload Path")));
}

// A file that is not a table in the builder's form is not read: the build starts empty as
// before and writes a table of its own.
TEST_F(BuilderTest, AStoredFileNotInTheTablesFormIsNotRead) {
  std::string good = TableText("C:\\UP", "C:\\DOWN", {"C:\\A"});
  std::string lf;  // the same table with LF alone: read
  for (char ch : good) {
    if (ch != '\r') lf += ch;
  }
  struct Case {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"LF line ends", lf, true},
      {"an end-of-file mark", good + "\x1A", true},
      {"no line end after the last line", good.substr(0, good.size() - 2), true},
      {"empty", "", false},
      {"other text", "[drives]\r\nC=on\r\n", false},
      {"a line too many", good + "121=C:\\X\r\n", false},
      {"a line too few", good.substr(0, good.rfind("120=")), false},
      {"slots out of order", TableText("", "", {}).replace(TableText("", "", {}).find("002="), 4, "003="),
       false},
      {"a path too long", TableText("", "", {"C:\\" + std::string(31, 'X')}), false},
      {"a download path too long", TableText("", "C:\\" + std::string(64, 'X'), {}), false},
      {"a byte outside ASCII", TableText(std::string("C:\\\x8E") + "BER", "", {}), false},
      {"a control byte", TableText("", "", {"C:\\A\tB"}), false},
      {"too large", good + std::string(20000, 'x'), false},
  };
  Dir("BBS/SUPP");
  for (const Case& k : cases) {
    DriveTable = DriveTableRecord{};
    kxtest::WriteFile(Host("BBS/SUPP/KXDRIVE.TBL"), k.text);
    Start("x q");
    Build();
    EXPECT_EQ(Table(), k.read ? good : TableText("", "", {})) << k.what;
    std::filesystem::remove_all(snaps);
  }
  // A directory in the table's place cannot be read either (nor written: the build says so).
  DriveTable = DriveTableRecord{};
  std::filesystem::remove(Host("BBS/SUPP/KXDRIVE.TBL"));
  Dir("BBS/SUPP/KXDRIVE.TBL");
  Start("x q");
  Build();
  EXPECT_TRUE(ShowsText(shots, "Cannot write SUPP\\KXDRIVE.TBL"));
  EXPECT_TRUE(DriveTable.UploadPath.Empty());
}

// Only the run's first build reads the file: later builds start from what this run stored.
TEST_F(BuilderTest, LaterBuildsOfTheRunDoNotReadTheFileAgain) {
  Dir("BBS/SUPP");
  kxtest::WriteFile(Host("BBS/SUPP/KXDRIVE.TBL"), TableText("C:\\UP", "", {"C:\\A"}));
  Start("x m q y x q");
  Build();
  EXPECT_EQ(Table(), TableText("C:\\UP", "", {"C:"}));
  kxtest::WriteFile(Host("BBS/SUPP/KXDRIVE.TBL"), TableText("C:\\OTHER", "", {"C:\\B"}));
  Build();
  EXPECT_EQ(Table(), TableText("C:\\UP", "", {"C:"}));
}

TEST_F(BuilderTest, OneDirectoryAsBothDefaultsGoesIntoBothLines) {
  Dir("BBS/SUPP");
  Start("x Down u d q");
  Build();
  EXPECT_EQ(Line(Table(), 1), "UL=C:\\BBS");
  EXPECT_EQ(Line(Table(), 2), "DL=C:\\BBS");
  EXPECT_EQ(Line(Table(), 3), "001=");
}

TEST_F(BuilderTest, AnExtendedKeyAtTheHelpPanelLeavesNothingForThePicker) {
  // The scan code of PgDn is the letter Q: left behind, it would end the picker at once.
  Dir("BBS/SUPP");
  Start("PgDn Down q");
  Build();
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(shots[2].Attr(2, 3), 0x70);  // the picker got the Down
}

TEST_F(BuilderTest, WithoutSuppTheTwoMessagesAndTheBuildEndsNormally) {
  Dir("BBS");
  Start("x q");
  std::uint64_t start = ClockNowMs();
  Build();
  EXPECT_GE(ClockNowMs() - start, 2501u + 1000u);
  ASSERT_GE(shots.size(), 3u);
  const Snapshot& report = shots[2];
  EXPECT_EQ(report.reason, "pause");
  EXPECT_EQ(report.Text(2, 24, 33), "Cannot write SUPP\\KXDRIVE.TBL... ");
  EXPECT_EQ(report.Attr(2, 24), 0x0E);
  EXPECT_EQ(report.Text(40, 24, 23), "Please check your disk.");
  EXPECT_EQ(report.Attr(40, 24), 0x0F);
  EXPECT_FALSE(kxtest::PathExists(Host("BBS/SUPP")));
  EXPECT_FALSE(kxtest::PathExists(Host("KXDRIVE.TBL")));
  EXPECT_TRUE(DriveLetters.Empty());
  EXPECT_EQ(ConsoleWindowBottom(), 25);
}
