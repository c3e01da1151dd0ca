// The path picker: page layout, entry lines, every key of its tables, marks and defaults,
// the limit of 120 marks at quitting, and a list with no entries.
#include "drivetable/path_picker.h"
#include "tests/unit/drivetable/drive_fixture.h"

using kxtest::Snapshot;
using kxtest::Utf8;

namespace {
// A string longer than the width is cut as well as a shorter one filled, so a comparison at 78
// columns needs an expected text of at most 78 characters.
std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Entry n of the list is C:\Dn, counted from 1, so the number and the path on a row can be checked
// against each other. No path is a child of another.
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> paths;
  for (int i = 1; i <= n; ++i) paths.push_back("C:\\D" + std::to_string(i));
  return paths;
}

// Each key is followed by a blank, the last one too, so another key can be appended directly:
// Repeat("m", 2) + "q" gives "m m q".
std::string Repeat(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key + " ";
  return s;
}

// Entry number shown on a list row, 0 for a row without one.
int EntryOnRow(const Snapshot& s, int listRow) {
  // List row 1 is screen row 2, hence the + 1. Eight columns take the number and its dots up to
  // five digits, as in "10001..."; with six digits the dots would be cut and the row would count
  // as having no entry.
  std::string field = s.Text(2, listRow + 1, 8);
  std::size_t dots = field.find("...");
  if (dots == std::string::npos) return 0;
  // atoi skips the blanks that right-align a short number: "   7" gives 7.
  return std::atoi(field.substr(0, dots).c_str());
}

// Finds the cursor by the reverse attribute in the first column of the number field. A marked path
// is in reverse too, but only from column 9 on, so marks are not mistaken for the cursor. The
// result is 0 when no row has it; with two such rows the test fails and the lower one is returned.
int CursorRowOf(const Snapshot& s) {
  int found = 0;
  for (int r = 1; r <= 21; ++r) {
    if (s.Attr(2, r + 1) == 0x70) {
      EXPECT_EQ(found, 0) << "two cursor rows";
      found = r;
    }
  }
  return found;
}
}  // namespace

class PickerTest : public DriveTest {
 protected:
  // One snapshot for each wait for a key, so shots[k] is the screen after k keys: shots[0] is the
  // untouched first page and shots.back() is the screen just before the quitting key.
  std::vector<Snapshot> shots;

  // Runs one whole session of the picker. The keys must end with one that quits, since the
  // snapshots are read only after PickPaths returns. The snapshot directory is not emptied here,
  // so a test that calls this in a loop removes it between rounds.
  void Pick(const std::vector<std::string>& paths, const std::string& keys) {
    Start(keys);
    ConsoleWindow(2, 2, 79, 24);
    MakeScanList(paths);
    PickPaths();
    shots = kxtest::ReadSnapshots(snaps);
  }
  // The page of a snapshot: list rows 1 to 21 hold entries top, top + 1 ... up to the last,
  // and the rows below the last are blank in attribute 0.
  static void ExpectPage(const Snapshot& s, int top, int count, const std::string& why) {
    for (int r = 1; r <= 21; ++r) {
      // With top 280 and count 300, row 1 must show entry 280 and row 21 entry 300; with top 1 and
      // count 5, rows 6 to 21 must be blank.
      int entry = top + r - 1;
      if (entry <= count) {
        EXPECT_EQ(EntryOnRow(s, r), entry) << why << " row " << r;
        // The closing blank keeps a longer path from passing for a shorter one: " C:\D1 " does not
        // match a row with C:\D10. Column 9 is right for numbers of up to four digits, as a fifth
        // moves the path one column to the right.
        std::string path = " C:\\D" + std::to_string(entry) + " ";
        EXPECT_EQ(s.Text(9, r + 1, static_cast<int>(path.size())), path) << why << " row " << r;
      } else {
        EXPECT_EQ(s.Text(2, r + 1, 77), std::string(77, ' ')) << why << " row " << r;
        EXPECT_EQ(s.Attr(2, r + 1), 0x00) << why << " row " << r;
      }
    }
  }
  // A row of a snapshot begins with the given code page 437 text.
  static void ExpectRow(const Snapshot& s, int row, const std::string& cp437, const std::string& why) {
    // The width is taken before the conversion, because a code page 437 character is one byte and
    // one column, while its UTF-8 form can take several bytes.
    EXPECT_EQ(s.Text(2, row, static_cast<int>(cp437.size())), Utf8(cp437)) << why;
  }
};

TEST_F(PickerTest, BottomLineAndFirstPage) {
  Pick(Numbered(57), "q");
  ASSERT_EQ(shots.size(), 1u);
  const Snapshot& s = shots[0];
  // The field for the count is columns 2 to 8, the legend starts at column 9, and the number of
  // marks stands right-aligned in columns 76 to 78.
  EXPECT_EQ(s.Text(2, 24, 77),
            Utf8(" [57]  [\x18\x19 Home End Pg]   M=Mark   D=DLPath   U=ULPath   Q=Quit  Stored =   0"));
  // Samples of the four colours of the line: brackets and equals signs in 0x0C, key names and the
  // count in 0x0F, the words in 0x0A, and the number of marks in 0x0E.
  struct {
    int col;
    std::uint8_t attr;
  } attrs[] = {{2, 0x0C},  {3, 0x0C},  {4, 0x0F},  {5, 0x0F},  {6, 0x0C},  {9, 0x0C},  {10, 0x0F},
               {23, 0x0F}, {24, 0x0C}, {28, 0x0F}, {29, 0x0C}, {30, 0x0A}, {33, 0x0A}, {37, 0x0F},
               {39, 0x0A}, {48, 0x0F}, {50, 0x0A}, {59, 0x0F}, {61, 0x0A}, {64, 0x0A}, {67, 0x0A},
               {72, 0x0A}, {74, 0x0C}, {76, 0x0E}, {78, 0x0E}};
  for (auto& a : attrs) EXPECT_EQ(s.Attr(a.col, 24), a.attr) << a.col;
  // The list ends at screen row 22, and row 23 stays empty between it and the bottom line.
  EXPECT_EQ(s.Text(2, 23, 78), std::string(78, ' '));
  for (int r = 1; r <= 21; ++r) {
    char number[24];
    std::snprintf(number, sizeof number, "%4d", r);
    // Padding to 78 columns also proves that nothing follows the path, such as a marker for a
    // default that nobody chose.
    EXPECT_EQ(s.Text(2, r + 1, 78), Padded(std::string(number) + "... C:\\D" + std::to_string(r) + " ", 78));
  }
  // The cursor form is the number field in reverse; the rest keeps the normal form.
  EXPECT_EQ(s.Attr(2, 2), 0x70);
  EXPECT_EQ(s.Attr(8, 2), 0x70);
  EXPECT_EQ(s.Attr(9, 2), 0x0F);
  EXPECT_EQ(s.Attr(2, 3), 0x0A);
  EXPECT_EQ(s.Attr(8, 3), 0x0A);
  EXPECT_EQ(s.Attr(9, 3), 0x0F);
  EXPECT_EQ(s.Attr(13, 3), 0x0F);
  // The screen cursor rests on a blank of the bottom line, just before "Stored" at column 67, and
  // not in the list.
  EXPECT_EQ(s.cursorCol, 66);
  EXPECT_EQ(s.cursorRow, 24);
}

// However many entries the list holds, the count stays in its field before the legend: it
// grows to the left, and past five digits it is shown in thousands, then millions (rounded
// down, never more than there are).
TEST_F(PickerTest, TheCountNeverCoversTheLegend) {
  // The field has seven columns, brackets included. 99999 just fills it as "[99999]"; 100000 is
  // divided by 1000 and becomes "100k"; 9999999 gives 9999k, the last value that fits in
  // thousands; 10000000 goes over to millions. 200702 shows the rounding down, to 200k.
  struct {
    std::int32_t count;
    const char* field;
  } cases[] = {{57, " [57]  "},      {9999, " [9999]"},     {10000, "[10000]"},
               {99999, "[99999]"},   {100000, " [100k]"},   {200702, " [200k]"},
               {9999999, "[9999k]"}, {10000000, " [10M] "}, {2147483647, "[2147M]"}};
  for (const auto& c : cases) {
    // Snapshots of the case before must be gone, or shots[0] might not belong to this count.
    std::filesystem::remove_all(snaps);
    Start("q");
    ConsoleWindow(2, 2, 79, 24);
    MakeScanList(Numbered(21));
    FoundCount = c.count;  // only the first page is read before q
    PickPaths();
    shots = kxtest::ReadSnapshots(snaps);
    ASSERT_FALSE(shots.empty()) << c.count;
    const Snapshot& s = shots[0];
    EXPECT_EQ(s.Text(2, 24, 7), c.field) << c.count;
    EXPECT_EQ(s.Text(9, 24, 16), Utf8("[\x18\x19 Home End Pg]")) << c.count;
    for (int col = 2; col <= 8; ++col) {
      char ch = s.Text(col, 24, 1)[0];
      // Digits and the unit letter are bright, while brackets and the blanks around them have the
      // bracket colour. Checking by character covers every position the number can take in the
      // field.
      EXPECT_EQ(s.Attr(col, 24), (ch >= '0' && ch <= '9') || ch == 'k' || ch == 'M' ? 0x0F : 0x0C)
          << c.count << " col " << col;
    }
  }
}

TEST_F(PickerTest, KeysMoveTheCursorAndThePage) {
  // top is the entry on list row 1 when the keys are done, and cursorRow the list row of the
  // cursor. End shows the last full page with the cursor on its first row, so 300 entries give top
  // 300 - 20 = 280. A page key moves top by 21 within 1 to 280 and puts the cursor on row 1: after
  // 30 Downs top is 11, PgDn makes it 32 and PgUp stops at 1. If all entries fit on one page, End
  // and PgDn leave top at 1.
  struct Case {
    int count;
    std::string keys;
    int top, cursorRow;
  } cases[] = {
      {5, "End", 1, 1},
      {5, "PgDn", 1, 1},
      {5, "PgUp", 1, 1},
      {5, Repeat("Down", 9), 1, 5},
      {5, "Down Down Up", 1, 2},
      {5, "Up", 1, 1},
      {5, "Down Home", 1, 1},
      {21, Repeat("Down", 20), 1, 21},
      {21, Repeat("Down", 25), 1, 21},
      {21, "End", 1, 1},
      {21, "PgDn", 1, 1},
      {300, Repeat("Down", 20), 1, 21},
      {300, Repeat("Down", 21), 2, 21},
      {300, Repeat("Down", 23), 4, 21},
      {300, Repeat("Down", 21) + Repeat("Up", 20), 2, 1},
      {300, Repeat("Down", 21) + Repeat("Up", 21), 1, 1},
      {300, "Down Down Home", 1, 1},
      {300, "End", 280, 1},
      {300, "End Up", 279, 1},
      {300, "End " + Repeat("Down", 25), 280, 21},
      {300, "PgDn", 22, 1},
      {300, "PgDn PgDn", 43, 1},
      {300, Repeat("PgDn", 15), 280, 1},
      {300, "PgDn PgUp", 1, 1},
      {300, "End PgUp", 259, 1},
      {300, "PgUp", 1, 1},
      {300, Repeat("Down", 30) + "PgDn", 32, 1},
      {300, Repeat("Down", 30) + "PgUp", 1, 1},
      {300, "Down Down Enter Space x F2 Left", 1, 3},
  };
  for (const Case& k : cases) {
    Pick(Numbered(k.count), k.keys + " q");
    ASSERT_FALSE(shots.empty());
    // The last snapshot comes before q is handled, so it shows the result of the case's own keys.
    const Snapshot& s = shots.back();
    std::string why = std::to_string(k.count) + ": " + k.keys;
    EXPECT_EQ(CursorRowOf(s), k.cursorRow) << why;
    ExpectPage(s, k.top, k.count, why);
    EXPECT_EQ(PickerView.TopEntry, k.top) << why;
    EXPECT_EQ(PickerView.CursorEntry, k.top + k.cursorRow - 1) << why;
    // A list shorter than a page ends at its last entry: top 1 with 5 entries gives 5, not 21.
    EXPECT_EQ(PickerView.BottomEntry, std::min(k.top + 20, k.count)) << why;
    std::filesystem::remove_all(snaps);
  }
}

TEST_F(PickerTest, MovingTheCursorRedrawsOnlyTheRowsItTouches) {
  // A page is 21 rows and the cursor form; a move within the page redraws two rows, and a
  // move that scrolls shifts the page and draws the two rows at its edge and the cursor.
  std::uint64_t before = ScanListReads();
  Pick(Numbered(300), Repeat("Down", 21) + Repeat("Up", 21) + "q");
  // The first page costs 21 reads and the cursor 1. Twenty Downs stay on the page at 2 reads each,
  // the 21st scrolls and costs 3, and the way back up is the same: 22 + 40 + 3 + 40 + 3 = 108. The
  // counter is compared as a difference, so reads made earlier do not matter.
  EXPECT_EQ(ScanListReads() - before, 22u + 20u * 2u + 3u + 20u * 2u + 3u);
}

TEST_F(PickerTest, MarksAreReverseVideoAndCountedAndKeptInTheWorkFile) {
  Pick(Numbered(5), "m Down M Up m Down Down Down Down m m q");
  // m marks 1 and moves to 2; M marks 3; m on 3 again unmarks it; on the last entry m marks
  // 5 and the cursor stays there; the next m unmarks it.
  auto records = WorkFile();
  ASSERT_EQ(records.size(), 5u);
  // Records are counted from 0, so entry 1 is records[0]; second is 1 for a marked path and 0 for
  // an unmarked one.
  EXPECT_EQ(records[0].second, 1);
  EXPECT_EQ(records[2].second, 0);
  EXPECT_EQ(records[4].second, 0);
  EXPECT_EQ(MarkedCount, 1);
  const Snapshot& afterFirst = shots[1];
  EXPECT_EQ(afterFirst.Attr(9, 2), 0x70);  // " C:\D1 " in reverse
  // " C:\D1 " is seven characters from column 9, so its closing blank in column 15 is the last one
  // in reverse.
  EXPECT_EQ(afterFirst.Attr(15, 2), 0x70);
  EXPECT_EQ(afterFirst.Attr(16, 2), 0x07);  // cleared behind it
  EXPECT_EQ(afterFirst.Attr(2, 2), 0x0A);
  EXPECT_EQ(CursorRowOf(afterFirst), 2);
  EXPECT_EQ(afterFirst.Text(76, 24, 3), "  1");
  // Ten keys have been handled by then, and entries 1 and 5 are marked, entry 3 having been taken
  // back.
  const Snapshot& lastMarked = shots[10];  // after the m on entry 5
  EXPECT_EQ(CursorRowOf(lastMarked), 5);
  EXPECT_EQ(lastMarked.Attr(9, 6), 0x70);
  EXPECT_EQ(lastMarked.Text(76, 24, 3), "  2");
  EXPECT_EQ(shots.back().Text(76, 24, 3), "  1");
  // The cursor is still on this entry, but it colours only the number field, so the unmarked path
  // is back in its normal form.
  EXPECT_EQ(shots.back().Attr(9, 6), 0x0F);
}

TEST_F(PickerTest, DefaultChoicesAndTheirMarkers) {
  const std::string up = "\x11\xC4\xC4 Default Upload Path";
  const std::string down = "\x11\xC4\xC4 Default Download Path";
  // A default belongs to one entry at a time. The same key on its holder clears it, and on another
  // entry it does nothing until then. So u on 2 (key 3) is refused while 1 holds the upload
  // default, u on 1 (key 5) clears it, and u on 2 (key 13) succeeds. For downloads, key 7 clears
  // the detected entry 2, key 10 sets entry 4, and keys 14 and 15 are refused on entry 2.
  Start("u Down u Up u Down d Down Down d Up Up u d D q");
  ConsoleWindow(2, 2, 79, 24);
  MakeScanList({"C:", "C:\\BBS\\DLS", "C:\\BBS\\ULS", "C:\\X"});
  DownloadChoice = "C:\\BBS\\DLS";  // as the scan detects it
  PickPaths();
  shots = kxtest::ReadSnapshots(snaps);
  ASSERT_EQ(shots.size(), 16u);
  // Snapshot k shows the screen after the first k keys.
  ExpectRow(shots[0], 3, "   2... C:\\BBS\\DLS   " + down, "detected");
  // The path fills columns 10 to 19 and its closing blank is column 20; the gap in columns 21 and
  // 22 has the plain attribute, and the marker starts in column 23.
  EXPECT_EQ(shots[0].Attr(20, 3), 0x0F);
  EXPECT_EQ(shots[0].Attr(21, 3), 0x07);
  EXPECT_EQ(shots[0].Attr(23, 3), 0x0E);  // three columns after the trailing blank
  EXPECT_EQ(shots[0].Attr(45, 3), 0x0E);
  ExpectRow(shots[1], 2, "   1... C:   " + up, "u on 1 sets it");
  ExpectRow(shots[3], 2, "   1... C:   " + up, "u on 2 while 1 holds it");
  ExpectRow(shots[3], 3, "   2... C:\\BBS\\DLS   " + down, "u on 2 while 1 holds it");
  // Thirty blanks reach past the end of either marker, so this shows that the old one is wiped
  // completely.
  ExpectRow(shots[5], 2, "   1... C:" + std::string(30, ' '), "u on 1 clears it");
  ExpectRow(shots[7], 3, "   2... C:\\BBS\\DLS" + std::string(30, ' '), "d on 2 clears it");
  ExpectRow(shots[10], 5, "   4... C:\\X   " + down, "d on 4 sets it");
  ExpectRow(shots[13], 3, "   2... C:\\BBS\\DLS   " + up, "u on 2 sets it");
  ExpectRow(shots[15], 3, "   2... C:\\BBS\\DLS   " + up, "d and D on 2 while 4 holds it");
  ExpectRow(shots[15], 5, "   4... C:\\X   " + down, "d and D on 2 while 4 holds it");
  EXPECT_EQ(UploadChoice, "C:\\BBS\\DLS");
  EXPECT_EQ(DownloadChoice, "C:\\X");
}

TEST_F(PickerTest, OneEntryForBothDefaultsShowsTheUpDownloadMarker) {
  Pick({"C:", "C:\\BBS"}, "Down u d q");
  // The second choice replaces the upload marker by a common one instead of adding another behind
  // it.
  ExpectRow(shots.back(), 3, "   2... C:\\BBS   \x11\xC4\xC4 Default Up/Download Path", "both");
  EXPECT_EQ(UploadChoice, "C:\\BBS");
  EXPECT_EQ(DownloadChoice, "C:\\BBS");
}

TEST_F(PickerTest, FiveDigitNumbersWidenTheNumberField) {
  Pick(Numbered(10005), "End q");
  const Snapshot& s = shots.back();
  // The last page starts at 10005 - 20 = 9985, so four-digit and five-digit numbers stand on one
  // page. Entry 10001 is list row 17, screen row 18, and its path begins one column further right
  // than those above it.
  EXPECT_EQ(s.Text(2, 2, 16), "9985... C:\\D9985");
  EXPECT_EQ(s.Text(2, 18, 21), "10001... C:\\D10001   ");
  EXPECT_EQ(s.Attr(9, 18), 0x0A);
  EXPECT_EQ(s.Attr(10, 18), 0x0F);
  EXPECT_EQ(s.Text(2, 24, 8), "[10005][");  // the count grows to the left, the legend stays
}

TEST_F(PickerTest, MoreThan120MarksKeepTheOperatorUntilOneIsTakenBack) {
  const std::string message = " Too many paths have been marked! Maximum = 120 plus a default download path ";
  // The 121 marks leave the cursor on entry 122. The first q is refused, x answers the message, Up
  // goes back to entry 121, m unmarks it, and Q then quits with 120 marks.
  Pick(Numbered(300), Repeat("m", 121) + "q x Up m Q");
  ASSERT_EQ(shots.size(), 121u + 5u);
  const Snapshot& refused = shots[122];  // waiting for the key after the message
  EXPECT_EQ(refused.Text(2, 24, 77), message);
  EXPECT_EQ(refused.Text(79, 24, 1), " ");
  const Snapshot& back = shots[123];
  // The message is 77 columns wide and ends in column 78, so the number of marks, redrawn in
  // columns 76 to 78, covers its last three. Only the first 74 characters are left to compare.
  EXPECT_EQ(back.Text(2, 24, 74), message.substr(0, 74));  // the legend does not come back
  EXPECT_EQ(back.Text(76, 24, 3), "121");
  EXPECT_EQ(back.Attr(76, 24), 0x0E);
  EXPECT_EQ(shots.back().Text(76, 24, 3), "120");
  EXPECT_EQ(MarkedCount, 120);
}

TEST_F(PickerTest, LowerAndUpperCaseLettersAndEscapeAct) {
  struct Case {
    std::string keys;
    int marked;
    const char* upload;
    const char* download;
  } cases[] = {
      {"m Q", 1, "", ""},       {"M q", 1, "", ""},       {"u Esc", 0, "C:\\D1", ""},
      {"U q", 0, "C:\\D1", ""}, {"d q", 0, "", "C:\\D1"}, {"D Esc", 0, "", "C:\\D1"},
  };
  for (const Case& k : cases) {
    // Cleared before each case, so that an expected empty choice does not depend on the case
    // before: "d q" expects no upload path right after "U q" has chosen one.
    UploadChoice.Clear();
    DownloadChoice.Clear();
    Pick(Numbered(3), k.keys);
    EXPECT_EQ(MarkedCount, k.marked) << k.keys;
    EXPECT_EQ(UploadChoice, k.upload) << k.keys;
    EXPECT_EQ(DownloadChoice, k.download) << k.keys;
    std::filesystem::remove_all(snaps);
  }
  UploadChoice.Clear();
  DownloadChoice.Clear();
}

TEST_F(PickerTest, AnEmptyListReadsAndWritesNothingAndOnlyQuitKeysAct) {
  for (const char* quit : {"q", "Q", "Esc"}) {
    // Taken before the list is made, so the comparison covers building the empty list as well as
    // the picker's session.
    std::uint64_t reads = ScanListReads();
    Pick({}, std::string("m M u U d D Down Up End PgDn PgUp Home Enter ") + quit);
    EXPECT_EQ(ScanListReads(), reads) << quit;
    EXPECT_EQ(kxtest::ReadFile(Host("KXDRIVE.TBL")), "") << quit;
    // Thirteen keys that have nothing to act on and the quitting key make fourteen waits; fewer
    // would mean that one of the thirteen had ended the picker.
    EXPECT_EQ(shots.size(), 14u) << quit;
    const Snapshot& s = shots.back();
    EXPECT_EQ(s.Text(2, 24, 10), " [0]   [" + Utf8("\x18\x19"));
    EXPECT_EQ(s.Text(76, 24, 3), "  0");
    for (int r = 2; r <= 22; ++r) EXPECT_EQ(s.Attr(2, r), 0x00) << r;
    EXPECT_EQ(MarkedCount, 0);
    EXPECT_TRUE(UploadChoice.Empty());
    EXPECT_TRUE(DownloadChoice.Empty());
    std::filesystem::remove_all(snaps);
  }
}

// ---- finding a directory ----------------------------------------------------------------

TEST_F(PickerTest, FindMovesToTheNextMatchWrappingAndRepeats) {
  // The search looks for a part of the path, starting behind the cursor and coming to the current
  // entry last. "D5" from entry 1 finds 5, then 50, then 51. A match on the page shown moves only
  // the cursor, so 51 is row 2 under top 50. A match off the page becomes its first row, unless
  // the page would then run past the end: 295 gives top 280 and row 16.
  struct Case {
    const char* what;
    std::string keys;
    int top, cursorRow;
  } cases[] = {
      {"a match on the current page", "/ \"D5\" Enter", 1, 5},
      {"case does not matter", "/ \"d5\" Enter", 1, 5},
      {"F7 as /", "F7 \"c:\\\\d7\" Enter", 1, 7},
      {"a match off the page turns it", "/ \"D25\" Enter", 25, 1},
      {"near the end the page stays full", "/ \"D295\" Enter", 280, 16},
      {"the next one after the cursor", "Down Down Down Down Down / \"D5\" Enter", 50, 1},
      {"wrapping at the end", "End / \"D1\" Enter", 1, 1},
      {"n repeats", "/ \"D5\" Enter n", 50, 1},
      {"N repeats", "/ \"D5\" Enter N N", 50, 2},
      {"Shift-F7 repeats", "/ \"D5\" Enter Shift-F7", 50, 1},
      {"the current entry alone matches", "End / \"D280\" Enter", 280, 1},
      {"no match leaves the cursor", "Down / \"XYZ\" Enter", 1, 2},
      {"Esc leaves the prompt", "Down / \"D25\" Esc", 1, 2},
      {"an empty Enter leaves the prompt", "Down / Enter", 1, 2},
      {"Backspace takes back a letter", "/ \"D25\" Backspace Enter", 1, 2},
  };
  for (const Case& k : cases) {
    Pick(Numbered(300), k.keys + " q");
    ASSERT_FALSE(shots.empty());
    std::string why = std::string(k.what) + ": " + k.keys;
    const Snapshot& s = shots.back();
    EXPECT_EQ(CursorRowOf(s), k.cursorRow) << why;
    ExpectPage(s, k.top, 300, why);
    EXPECT_EQ(PickerView.TopEntry, k.top) << why;
    EXPECT_EQ(PickerView.CursorEntry, k.top + k.cursorRow - 1) << why;
    // The legend and the counters are back (after no match, at the next key).
    if (k.keys.find("XYZ") == std::string::npos) {
      EXPECT_EQ(s.Text(2, 24, 10), " [300] [" + Utf8("\x18\x19")) << why;
      EXPECT_EQ(s.Text(76, 24, 3), "  0") << why;
    } else {
      EXPECT_EQ(s.Text(2, 24, 21), " No path contains XYZ") << why;
    }
    std::filesystem::remove_all(snaps);
  }
}

TEST_F(PickerTest, FindPromptAndNoMatchNoticeUseTheBottomLine) {
  Pick(Numbered(30), "m / \"x\" \"y\" Enter Down q");
  // A snapshot at each wait: before m, /, x, y, Enter, Down and q.
  ASSERT_GE(shots.size(), 7u);
  // Four keys have been handled: m, which moved the cursor to row 2, then the slash and the two
  // letters.
  const Snapshot& prompt = shots[4];
  EXPECT_EQ(prompt.Text(2, 24, 9), " Find: xy");
  EXPECT_EQ(prompt.Attr(3, 24), 0x0A);
  EXPECT_EQ(prompt.Attr(9, 24), 0x0F);
  EXPECT_EQ(prompt.Text(52, 24, 23), "Enter Find   Esc Cancel");
  EXPECT_EQ(prompt.Attr(52, 24), 0x0F);
  EXPECT_EQ(prompt.Attr(58, 24), 0x0A);
  // " Find: xy" fills columns 2 to 10, so the next letter would go into column 11.
  EXPECT_EQ(prompt.cursorCol, 11);
  EXPECT_EQ(prompt.cursorRow, 24);
  EXPECT_EQ(CursorRowOf(prompt), 2);
  const Snapshot& notice = shots[5];
  EXPECT_EQ(notice.Text(2, 24, 20), " No path contains xy");
  EXPECT_EQ(notice.Text(76, 24, 3), "   ");
  EXPECT_EQ(CursorRowOf(notice), 2);
  const Snapshot& after = shots[6];
  EXPECT_EQ(after.Text(2, 24, 10), " [30]  [" + Utf8("\x18\x19"));
  EXPECT_EQ(after.Text(76, 24, 3), "  1");
  // Down is not used up by clearing the notice: the same key brings the legend back and moves the
  // cursor from row 2 to row 3.
  EXPECT_EQ(CursorRowOf(after), 3);
}

// "Again" before any search asks nothing: it says so until the next key, which keeps its own
// meaning (here m marks the entry under the cursor).
TEST_F(PickerTest, FindAgainWithoutASearchSaysSoAndTakesNoKeys) {
  for (const char* again : {"n", "N", "Shift-F7"}) {
    Pick(Numbered(30), std::string("Down ") + again + " m q");
    std::string why = again;
    // Snapshots at each wait: before Down, the again key, m and q.
    ASSERT_EQ(shots.size(), 4u) << why;
    const Snapshot& notice = shots[2];
    // The notice is padded over the whole width, so the legend and the number of marks must both
    // be gone while it is shown.
    EXPECT_EQ(notice.Text(2, 24, 78), Padded(" No previous search: / or F7 finds a path", 78)) << why;
    EXPECT_EQ(notice.Attr(3, 24), 0x0A) << why;
    EXPECT_EQ(CursorRowOf(notice), 2) << why;
    const Snapshot& after = shots[3];
    EXPECT_EQ(after.Text(2, 24, 10), " [30]  [" + Utf8("\x18\x19")) << why;
    EXPECT_EQ(after.Text(76, 24, 3), "  1") << why;
    auto records = WorkFile();
    ASSERT_EQ(records.size(), 30u);
    // Down had put the cursor on entry 2, so a mark there shows that m was neither swallowed nor
    // taken as search text.
    EXPECT_EQ(records[1].second, 1) << why;
    EXPECT_EQ(MarkedCount, 1) << why;
    std::filesystem::remove_all(snaps);
  }
}

TEST_F(PickerTest, FindChangesNoMarkNoDefaultAndNoRecord) {
  // m marks entry 1 and moves on, so u chooses entry 2. D250 is the only match for its search, so
  // both n come round to the same entry, and the failed search for "none" leaves the cursor there.
  Pick(Numbered(300), "m u / \"D250\" Enter n n / \"none\" Enter q");
  auto records = WorkFile();
  ASSERT_EQ(records.size(), 300u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].first, "C:\\D" + std::to_string(i + 1));
    EXPECT_EQ(records[i].second, i == 0 ? 1 : 0) << i;
  }
  EXPECT_EQ(MarkedCount, 1);
  EXPECT_EQ(UploadChoice, "C:\\D2");
  EXPECT_EQ(PickerView.CursorEntry, 250);
  UploadChoice.Clear();
}

// ---- the mouse ----------------------------------------------------------------------------

TEST_F(PickerTest, ClicksMoveTheCursorAndDoubleClicksMark) {
  // A click is given by screen column and row, so on the first page row 5 is entry 4, and after
  // End row 22 is 280 + 20 = 300. The list takes clicks in columns 2 to 79 of rows 2 to 22. A
  // double click marks without moving on, unlike m, and four clicks on one line are two double
  // clicks: mark and unmark.
  struct Case {
    const char* what;
    std::string keys;
    int cursorEntry;
    std::vector<int> marked;
  } cases[] = {
      {"a click moves the cursor", "Click 20 5", 4, {}},
      {"anywhere on the line", "Click 79 22", 21, {}},
      {"a double click marks", "Click 20 5 Click 20 5", 4, {4}},
      {"and unmarks", "Click 20 5 Click 20 5 Click 20 5 Click 20 5", 4, {}},
      {"a key between two clicks makes them single", "Click 20 5 Right Click 20 5", 4, {}},
      {"two lines are two clicks", "Click 20 5 Click 20 6", 5, {}},
      {"outside the list nothing moves", "Down Click 20 1 Click 20 23 Click 1 5 Click 80 5", 2, {}},
      {"the last line of the last page", "End Click 20 22", 300, {}},
      {"after a page turn the line's entry", "PgDn Click 20 3", 23, {}},
  };
  for (const Case& k : cases) {
    Pick(Numbered(300), k.keys + " q");
    std::string why = std::string(k.what) + ": " + k.keys;
    EXPECT_EQ(PickerView.CursorEntry, k.cursorEntry) << why;
    std::vector<int> marked;
    auto records = WorkFile();
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Collects entry numbers counted from 1, so a mark on any wrong entry shows up as well as a
      // missing one.
      if (records[i].second == 1) marked.push_back(static_cast<int>(i + 1));
    }
    EXPECT_EQ(marked, k.marked) << why;
    EXPECT_EQ(MarkedCount, static_cast<int>(k.marked.size())) << why;
    std::filesystem::remove_all(snaps);
  }
}

TEST_F(PickerTest, AClickBelowTheLastEntryMovesNothing) {
  // Screen row 10 would be entry 9 of a list of 5. The second click on the same spot makes it a
  // double click, which must not mark entry 2, where the cursor stays.
  Pick(Numbered(5), "Down Click 20 10 Click 20 10 q");
  EXPECT_EQ(PickerView.CursorEntry, 2);
  EXPECT_EQ(MarkedCount, 0);
}
