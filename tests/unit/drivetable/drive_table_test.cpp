// The table file and the builder's work file.
#include <string>
#include <vector>

#include "platform/dos/clock.h"
#include "screen/put_text.h"
#include "tests/unit/drivetable/drive_fixture.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;

namespace {
// Slots are keyed by the number in the file, from 1; a number missing from the map gives an empty
// line such as 002=.
std::string ExpectedTable(const std::string& ul, const std::string& dl,
                          const std::map<int, std::string>& slots) {
  std::string t = "UL=" + ul + "\r\nDL=" + dl + "\r\n";
  for (int n = 1; n <= 120; ++n) {
    char number[24];
    std::snprintf(number, sizeof number, "%03d=", n);
    auto it = slots.find(n);
    t += number + (it == slots.end() ? std::string() : it->second) + "\r\n";
  }
  return t;
}
}  // namespace

// The 122 lines are UL, DL and the 120 slots, written out even when they are empty.
TEST_F(DriveTest, TableFileHasExactly122CrLfLinesAndNothingElse) {
  Dir("BBS/SUPP");
  Start("");
  WriteDriveTable();
  std::string empty = kxtest::ReadFile(Host("BBS/SUPP/KXDRIVE.TBL"));
  EXPECT_EQ(empty, ExpectedTable("", "", {}));
  EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 122);
  EXPECT_EQ(empty.substr(empty.size() - 6), "120=\r\n");

  DriveTable.UploadPath = "C:\\BBS\\ULS";
  // At 55 characters this must come through uncut, unlike a path in the work file, which ends at
  // 32.
  DriveTable.DownloadPath = "D:\\A LONGER DOWNLOAD PATH THAN ANY SLOT COULD EVER HOLD";
  // Paths counts from 0 and the file from 1, so index 9 must appear as 010= and index 119 as 120=.
  DriveTable.Paths[0] = "C:";
  DriveTable.Paths[9] = "C:\\BBS\\FILES";
  DriveTable.Paths[98] = "\x7E\x20~";
  DriveTable.Paths[119] = "E:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABC";
  WriteDriveTable();  // replaces the file whole
  EXPECT_EQ(
      kxtest::ReadFile(Host("BBS/SUPP/KXDRIVE.TBL")),
      ExpectedTable(
          "C:\\BBS\\ULS", "D:\\A LONGER DOWNLOAD PATH THAN ANY SLOT COULD EVER HOLD",
          {{1, "C:"}, {10, "C:\\BBS\\FILES"}, {99, "~ ~"}, {120, "E:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABC"}}));
}

TEST_F(DriveTest, TableWithoutItsDirectoryIsReportedAndNothingChanges) {
  // Without a key the message holds for 2501 ms; waiting keys shorten that to 1 ms. All of them
  // must be used up, F1 included, so that none reaches the next prompt.
  struct Case {
    std::string keys;
    std::uint64_t waited;
  } cases[] = {{"", 2501}, {"[a F1 b]", 1}};
  for (const Case& k : cases) {
    Start(k.keys);
    DriveTable.UploadPath = "C:\\UP";
    std::uint64_t start = ClockNowMs();
    WriteDriveTable();
    EXPECT_EQ(ClockNowMs() - start, k.waited);
    EXPECT_EQ(ScreenText(2, 24, 33), "Cannot write SUPP\\KXDRIVE.TBL... ");
    EXPECT_EQ(ScreenAttr(2, 24), 0x0E);
    EXPECT_EQ(ScreenText(40, 24, 23), "Please check your disk.");
    EXPECT_EQ(ScreenAttr(40, 24), 0x0F);
    EXPECT_FALSE(ConsoleKeyPressed());
    // The failed write must not create the missing directory.
    EXPECT_FALSE(kxtest::PathExists(Host("BBS")));
    EXPECT_EQ(DriveTable.UploadPath, "C:\\UP");
  }
}

// A record is a length byte, 32 path bytes and a mark byte, so record n starts at 34 * (n - 1):
// the second at 34, the third at 68.
TEST_F(DriveTest, WorkFileRecordsAre34BytesReadAndRewrittenByNumber) {
  Start("");
  ScanListCreate();
  ScanListAppend("C:");
  // 37 characters long, so the last five are lost and the length byte says 32.
  ScanListAppend("C:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH");  // cut at 32
  ScanListAppend("D:\\X");
  ScanListFlush();  // appends are gathered in whole records until then
  std::string bytes = kxtest::ReadFile(Host("KXDRIVE.TBL"));
  ASSERT_EQ(bytes.size(), 3u * 34u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes.substr(1, 2), "C:");
  EXPECT_EQ(bytes[33], 0);
  EXPECT_EQ(bytes[34], 32);
  EXPECT_EQ(bytes.substr(35, 32), "C:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABC");
  EXPECT_EQ(bytes[68], 4);

  ScanListReopen();
  EXPECT_EQ(ScanListReadNext().Path, "C:");
  ScanEntry third = ScanListRead(3);
  EXPECT_EQ(third.Path, "D:\\X");
  EXPECT_FALSE(third.Marked);
  third.Marked = true;
  ScanListWrite(3, third);
  EXPECT_TRUE(ScanListRead(3).Marked);
  EXPECT_EQ(ScanListRead(1).Path, "C:");
  // After record 1 was read by number, the next sequential read must give record 2, whatever was
  // read or written further on.
  EXPECT_EQ(ScanListReadNext().Path, "C:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABC");
  // The mark of record 3 is byte 2 * 34 + 33 = 101; it must be in the host file although
  // ScanListFlush was not called after the write.
  EXPECT_EQ(kxtest::ReadFile(Host("KXDRIVE.TBL"))[101], 1);

  ScanListReopen();  // back at record 1
  EXPECT_EQ(ScanListReadNext().Path, "C:");
  ScanListDiscard();
  EXPECT_FALSE(ScanListExists());
  EXPECT_FALSE(kxtest::PathExists(Host("KXDRIVE.TBL")));
  ScanListDiscard();  // nothing left to close or delete: no complaint
}

// Records are read through a buffer of many at once: read backwards, in jumps and after
// rewrites, each must still come back as last written.
TEST_F(DriveTest, WorkFileRecordsReadInAnyOrderComeBackAsLastWritten) {
  Start("");
  constexpr int N = 500;
  // Element 0 stays unused, so that an index into the model is also the record number.
  std::vector<ScanEntry> model(N + 1);
  ScanListCreate();
  for (int n = 1; n <= N; ++n) {
    model[n].Path = Text<32>("C:\\D" + std::to_string(n));
    ScanListAppend(model[n].Path.View());
  }
  ScanListReopen();
  std::vector<int> order;
  for (int n = N; n >= 1; --n) order.push_back(n);  // the list moved up line by line
  for (int n = 1; n <= N; n += 37) order.push_back(n);
  for (int n : {N, 1, 250, 229, 271, 120, 119, 480, 2, N - 1}) order.push_back(n);
  int step = 0;
  for (int n : order) {
    ScanEntry e = ScanListRead(n);
    ASSERT_EQ(e.Path, model[n].Path) << "record " << n;
    ASSERT_EQ(e.Marked, model[n].Marked) << "record " << n;
    if (++step % 7 == 0) {  // a mark now and then, on a record the buffer may hold
      // In the backward pass the changed record is read three steps later: step 7 reads 494 and
      // flips 491, which step 10 reads, so a stale buffer would show. For the first three records
      // the target lies above instead, which keeps it within 1 to N.
      int m = n > 3 ? n - 3 : n + 3;
      model[m].Marked = !model[m].Marked;
      ScanListWrite(m, model[m]);
    }
  }
  ScanListReopen();
  // One last pass in file order finds any mark that was lost or landed on the wrong record.
  for (int n = 1; n <= N; ++n) ASSERT_EQ(ScanListReadNext().Marked, model[n].Marked) << "record " << n;
  ScanListDiscard();
}

TEST_F(DriveTest, ReadingPastTheLastRecordEndsTheProgram) {
  // The block runs in a child process, so ending the program there leaves the test run alive. The
  // machine is started and the work file made inside it for the same reason: this process holds
  // neither. With one record appended, number 2 is the first past the end.
  EXPECT_EXIT(
      {
        Start("");
        ScanListCreate();
        ScanListAppend("C:");
        ScanListReopen();
        ScanListRead(2);
      },
      ::testing::ExitedWithCode(100), "Runtime error 100");
}
