// The owner name stamp: where it finds the slot, what it writes there, what it leaves alone,
// and how it fails.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <cstdlib>

#include "package/owner_stamp.h"
#include "tests/support/unprivileged.h"
#include "tests/unit/package/library_fixture.h"

using kxtest::ReadFile;
using kxtest::ScreenAttr;
using kxtest::ScreenText;
using kxtest::WriteFile;
using libtest::LibraryMachine;
using libtest::Pattern;

namespace {

// Stands at offset 26 of the slot, after 5 tag bytes, the length byte and 20 name bytes.
// ExpectOnlyFieldsChanged checks that it survives.
constexpr char Byte26 = '\xA5';

// Blank-filled to the field's width. A name longer than the width would be cut by the resize.
std::string NameField(std::string_view name, std::size_t width = 20) {
  std::string f(name);
  f.resize(width, ' ');
  return f;
}

// A slot as the board program carries it: tag, owner, the byte the stamp leaves alone, and
// the previous owner.
std::string Slot(std::string_view owner, int length = -1, std::string_view ownerField = {}) {
  // The slot is 48 bytes: tag at 0, owner length at 5, owner at 6, the untouched byte at 26,
  // previous length at 27 and previous owner at 28. A negative length means the owner's real size;
  // a given one may disagree with the name on purpose.
  std::string s = "00000";
  s += static_cast<char>(length < 0 ? owner.size() : length);
  s += ownerField.empty() ? NameField(owner) : std::string(ownerField);
  s += Byte26;
  // The slot starts with some other previous owner, so the tests can tell that the stamp replaced
  // it.
  s += static_cast<char>(4);
  s += NameField("\x9A\x9A\x9A\x9A");
  return s;
}

// The program: any bytes up to the slot, the slot, some more, and the locator at the end.
std::string BoardExe(std::uint16_t locator, const std::string& slot, std::size_t tail = 100) {
  // The slot starts at locator + 32767, so the filler in front has exactly that length.
  std::string exe = Pattern(locator + 32767u, 5) + slot + Pattern(tail, 6);
  // The last two bytes of the file are the locator, low byte first: 0x0102 is stored as 02 01.
  exe += static_cast<char>(locator & 0xFF);
  exe += static_cast<char>(locator >> 8);
  return exe;
}

// A test writes KX.EXE with an old date, calls Start, sets OwnerName, runs StampOwnerName and
// compares the file on the host. OwnerName and HomeDir are set after Start throughout.
class Stamp : public LibraryMachine {
 protected:
  // 2001-01-13 10:20:30 local time, in the two-second steps DOS keeps.
  time_t OldTime() {
    struct tm t {};
    // tm_year counts from 1900 and tm_mon from 0, so these are 2001 and January.
    t.tm_year = 101;
    t.tm_mon = 0;
    t.tm_mday = 13;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    // A negative value lets mktime work out whether summer time applies.
    t.tm_isdst = -1;
    return mktime(&t);
  }
  std::string exe() { return home + "/KX.EXE"; }
  void WriteExe(const std::string& bytes) {
    WriteFile(exe(), bytes);
    struct utimbuf times {
      OldTime(), OldTime()
    };
    // The date is set after the write, since writing the file would itself move it to the present.
    ASSERT_EQ(utime(exe().c_str(), &times), 0);
  }
  time_t ModTime() {
    struct stat st {};
    stat(exe().c_str(), &st);
    return st.st_mtime;
  }
  // Every byte outside the slot's two name fields is what it was.
  void ExpectOnlyFieldsChanged(const std::string& before, std::size_t slot) {
    std::string after = ReadFile(exe());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, slot), before.substr(0, slot));
    // This byte lies between the two fields, so writing the whole slot in one go with a wrong
    // value here would show.
    EXPECT_EQ(after[slot + 26], before[slot + 26]);
    // From offset 48, the end of the slot, to the end of the file, the locator included.
    EXPECT_EQ(after.substr(slot + 48), before.substr(slot + 48));
    // The stamp writes into the file yet leaves its modification time as it was.
    EXPECT_EQ(ModTime(), OldTime());
  }
};

// The owner found in the slot moves to the previous-owner field with each byte doubled, and the
// new name takes its place. "AB CD" is 41 42 20 43 44 in hex and becomes 82 84 40 86 88.
TEST_F(Stamp, WritesTheOwnerAndTheDoubledPreviousOwner) {
  std::string before = BoardExe(0x0102, Slot("AB CD"));
  std::size_t slot = 0x0102 + 32767;
  WriteExe(before);
  Start();
  OwnerName = "Sysop Smith";
  EXPECT_TRUE(StampOwnerName());
  std::string after = ReadFile(exe());
  EXPECT_EQ(after.substr(slot, 26), "00000\x0B" + NameField("Sysop Smith"));
  // Only the five characters of the name are doubled. The 15 fill bytes stay plain blanks.
  EXPECT_EQ(after.substr(slot + 27, 21), "\x05\x82\x84\x40\x86\x88" + NameField("", 15));
  ExpectOnlyFieldsChanged(before, slot);
  EXPECT_EQ(ScreenText(1, 1, 40), std::string(40, ' '));
  EXPECT_EQ(ScreenText(1, 2, 30), "Installing your name... Done! ");
  EXPECT_EQ(ScreenAttr(1, 2), 0x0F);
  // Column 25 is where "Done!" begins, in a colour of its own.
  EXPECT_EQ(ScreenAttr(25, 2), 0x0E);
  EXPECT_EQ(ConsoleWhereY(), 3);
}

// The locator is unsigned: 0 puts the slot at 32767 and 0xFFFF at 98302. With no tail the slot
// ends right at the locator, the tightest fit that is still accepted.
TEST_F(Stamp, SlotsAtBothEndsOfTheLocatorsRange) {
  for (std::uint32_t locator : {0x0000u, 0xFFFFu}) {
    std::string before = BoardExe(static_cast<std::uint16_t>(locator), Slot("OLD"), 0);
    std::size_t slot = locator + 32767;
    ASSERT_EQ(before.substr(slot, 5), "00000");
    WriteExe(before);
    Start();
    OwnerName = "New";
    EXPECT_TRUE(StampOwnerName()) << locator;
    std::string after = ReadFile(exe());
    EXPECT_EQ(after.substr(slot, 26), "00000\x03" + NameField("New")) << locator;
    EXPECT_EQ(after.substr(slot + 27, 4), "\x03\x9E\x98\x88") << locator;
    ExpectOnlyFieldsChanged(before, slot);
  }
}

// Covers the length byte at 0, at 20 and beyond, and the doubling when it overflows a byte: 0x80
// becomes 00, 0xC1 becomes 82 and 0x7F becomes FE.
TEST_F(Stamp, StoredLengths) {
  struct Case {
    const char* what;
    std::string slot;
    std::string previous;  // the field as written: length and 20 characters
  } cases[] = {
      {"empty", Slot("", 0), std::string(1, '\0') + NameField("")},
      {"twenty", Slot("ABCDEFGHIJKLMNOPQRST"),
       "\x14" + std::string("\x82\x84\x86\x88\x8A\x8C\x8E\x90\x92\x94"
                            "\x96\x98\x9A\x9C\x9E\xA0\xA2\xA4\xA6\xA8")},
      // 25 bytes are read, into the byte the stamp never writes; 20 of them are kept.
      {"above twenty", Slot("", 25, std::string(20, '\x01')), "\x14" + std::string(20, '\x02')},
      {"high bits fall off", Slot("\x80\xC1\x7F"), std::string("\x03\x00\x82\xFE", 4) + std::string(17, ' ')},
  };
  for (const Case& c : cases) {
    std::string before = BoardExe(7, c.slot);
    WriteExe(before);
    Start();
    OwnerName = "x";
    EXPECT_TRUE(StampOwnerName()) << c.what;
    // The slot starts at 7 + 32767, and 27 bytes into it lies the previous owner's length.
    EXPECT_EQ(ReadFile(exe()).substr(7 + 32767 + 27, 21), c.previous) << c.what;
    ExpectOnlyFieldsChanged(before, 7 + 32767);
  }
}

// Case and high characters are kept as typed. A name of more than 20 characters is cut to 20, and
// its length byte says 20 (0x14), not the typed length.
TEST_F(Stamp, OwnerNameAsTyped) {
  struct Case {
    std::string typed, field;
  } cases[] = {
      {"Exactly Twenty Chars",
       "\x14"
       "Exactly Twenty Chars"},
      {"mIxEd case \xE1",
       "\x0C"
       "mIxEd case \xE1" +
           std::string(8, ' ')},
      {"A name that is longer than twenty",
       "\x14"
       "A name that is longe"},
  };
  for (const Case& c : cases) {
    WriteExe(BoardExe(1, Slot("old")));
    Start();
    OwnerName = std::string_view(c.typed);
    EXPECT_TRUE(StampOwnerName());
    // Five bytes into the slot, past the tag, are the length byte and the 20 characters of the
    // owner.
    EXPECT_EQ(ReadFile(exe()).substr(1 + 32767 + 5, 21), c.field) << c.typed;
  }
}

// The program must be found whether or not HomeDir ends in a backslash, and in either case of
// letters.
TEST_F(Stamp, HomeDirInLowerCaseWithoutBackslash) {
  WriteExe(BoardExe(1, Slot("old")));
  Start();
  HomeDir = "c:\\zumk";
  OwnerName = "Me";
  EXPECT_TRUE(StampOwnerName());
  EXPECT_EQ(ReadFile(exe()).substr(1 + 32767, 8), "00000\x02Me");
}

// The tag has to stand exactly where the locator points: one wrong character or a shift by one
// byte is enough to refuse. In the last case the locator is 40 and the tag is right, but the file
// ends before the slot's 48 bytes do.
TEST_F(Stamp, MissingTagShowsTheProblemAndChangesNothing) {
  struct Case {
    const char* what;
    std::string exe;
  } cases[] = {
      {"tag one off", BoardExe(40, "0000X" + Slot("old").substr(5))},
      {"tag shifted", BoardExe(40, "X" + Slot("old"))},
      // A slot that would run into the locator is no slot either.
      {"slot past the end", Pattern(32767 + 40, 5) + "00000\x03old" + "\x28" + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    WriteExe(c.exe);
    Start();
    OwnerName = "Nobody";
    // A missing tag is reported with false and a message, and the program goes on. A file that
    // cannot be opened ends it instead, as the tests below show.
    EXPECT_FALSE(StampOwnerName()) << c.what;
    EXPECT_EQ(ReadFile(exe()), c.exe) << c.what;
    EXPECT_EQ(ModTime(), OldTime()) << c.what;
    EXPECT_EQ(ScreenText(2, 7, 73),
              " Sorry, got a problem somewhere... Please contact Quillmoor Software. (1)")
        << c.what;
  }
}

// KX.EXE is never written here, so opening it fails with error 2, file not found.
TEST_F(Stamp, MissingProgramEndsTheProgram) {
  EXPECT_EXIT(
      {
        Start();
        OwnerName = "Me";
        StampOwnerName();
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "Runtime error 2");
}

TEST_F(Stamp, ReadOnlyProgramEndsTheProgram) {
  if (kxtest::RerunUnprivileged()) return;  // root may write a read-only file
  WriteExe(BoardExe(1, Slot("old")));
  ::chmod(exe().c_str(), 0444);
  EXPECT_EXIT(
      {
        Start();
        OwnerName = "Me";
        StampOwnerName();
        std::exit(0);
      },
      ::testing::ExitedWithCode(5), "Runtime error 5");
}

// A read-only mount refuses writing whoever asks, so this case needs no change of user. The
// outcome is the same error 5, access denied.
TEST_F(Stamp, ProgramOnAReadOnlyMountEndsTheProgram) {
  if (!libtest::PrivateTmpfsAvailable(home)) {
    GTEST_SKIP() << "no user and mount namespace here (unshare refused), so no read-only mount";
  }
  std::string bytes = BoardExe(1, Slot("old"));
  // The new mount hides what home held, so the program file is written inside the child, while the
  // mount still takes writes, and only then is it made read-only. Codes 200 and 201 tell a failed
  // set-up from the expected 5.
  EXPECT_EXIT(
      {
        if (!libtest::EnterPrivateMounts() || !libtest::MountTmpfs(home, "size=1m")) std::exit(200);
        WriteFile(exe(), bytes);
        if (mount("tmpfs", home.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") != 0) std::exit(201);
        Start();
        OwnerName = "Me";
        StampOwnerName();
        std::exit(0);
      },
      ::testing::ExitedWithCode(5), "Runtime error 5");
}

TEST(UpperCaseText, LettersOnly) {
  EXPECT_EQ(UpperCaseText("c:\\zumk\\Kx.exe").View(), "C:\\ZUMK\\KX.EXE");
  // The signs @ [ ` { sit directly beside the letter ranges in ASCII and catch a bound that is off
  // by one. Bytes above 0x7F pass through unchanged, accented letters included.
  EXPECT_EQ(UpperCaseText("az AZ 09 @[`{ \x81\xE1").View(), "AZ AZ 09 @[`{ \x81\xE1");
  EXPECT_EQ(UpperCaseText("").View(), "");
}

}  // namespace
