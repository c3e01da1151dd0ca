// Drive enumeration: the count DOS reports, the letters that pass, and the drive of before.
#include "platform/dos/dos_drives.h"
#include "screen/put_text.h"
#include "tests/unit/drivetable/drive_fixture.h"

using kxtest::ScreenAttr;
using kxtest::ScreenText;

TEST_F(DriveTest, EnumerationShowsTheCountAndTheLettersThatPass) {
  // The count is 5 while nothing lies beyond D; a last drive of Z or a mount at Z each raises it
  // to 26.
  struct Case {
    std::string mounts;  // beyond C
    std::string lastDrive;
    int current;  // drive made current before
    std::string count, letters;
  } cases[] = {
      {"", "", 2, "5", "C"},
      {";A=" + tmp.path + ";D=" + tmp.path, "Z", 3, "26", "ACD"},
      {";B=" + tmp.path + ";Z=" + tmp.path, "", 1, "26", "BCZ"},
      {";D=" + tmp.path, "", 3, "5", "CD"},
  };
  for (const Case& k : cases) {
    Start("");
    std::string error;
    ASSERT_TRUE(DosMountDrives("C=" + c + k.mounts, k.lastDrive, error)) << error;
    // Drives count from 0, so 1 is B and 3 is D; enumeration must leave the same one current.
    DosSelectDrive(k.current);
    ConsoleWindow(2, 2, 79, 24);
    ConsoleClearWindow();
    ConsoleSetAttr(0x1F);
    EnumerateDrives();
    EXPECT_EQ(DriveLetters, k.letters) << k.mounts;
    EXPECT_EQ(DosGetDrive(), k.current) << k.mounts;
    // A one-digit count is padded to two columns, which keeps " drives" at column 17 and the
    // letters at column 48.
    std::string line = " DOS reports " + k.count + (k.count.size() == 1 ? " " : "") +
                       " drives... Actual drives are:  " + k.letters;
    EXPECT_EQ(ScreenText(2, 2, 78), line + std::string(78 - line.size(), ' ')) << k.mounts;
    EXPECT_EQ(ScreenAttr(2, 2), 0x0A);
    EXPECT_EQ(ScreenAttr(15, 2), 0x0F);
    EXPECT_EQ(ScreenAttr(17, 2), 0x0A);
    EXPECT_EQ(ScreenAttr(48, 2), 0x0E);
    EXPECT_EQ(ConsoleWhereX(), 1);
    // Window coordinates: the cursor is on screen row 3, and the attribute is 0x07 rather than the
    // 0x1F set before.
    EXPECT_EQ(ConsoleWhereY(), 2);
    EXPECT_EQ(ConsoleAttr(), 0x07);
  }
}
