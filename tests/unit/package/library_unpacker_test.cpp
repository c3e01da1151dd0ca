// The library unpacker: the table it takes in, the members it writes, the lines it shows, and
// the ways it refuses a library or ends the program.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "package/library_table.h"
#include "package/library_unpacker.h"
#include "tests/unit/package/library_fixture.h"

using kxtest::LibraryBytes;
using kxtest::LibraryMember;
using kxtest::LibraryRecord;
using kxtest::ReadFile;
using kxtest::ScreenAttr;
using kxtest::ScreenText;
using kxtest::Utf8;
using kxtest::WriteFile;
using libtest::LibraryMachine;
using libtest::Pattern;

namespace {

// The bytes are code page 437, two line-drawing dashes and a right-pointing triangle, with a blank
// on either side. Utf8 converts them so that they compare with what ScreenText returns. The arrow
// takes five columns.
const std::string Arrow = Utf8(" \xC4\xC4\x10 ");

// The line as the screen shows it, 41 columns for a name of up to 20 characters.
std::string ProgressText(const std::string& name, const std::string& size, const std::string& done) {
  // Names shorter than 20 characters are filled with blanks on the right. A longer one would be
  // kept whole and push the later columns to the right.
  std::string padded = name.size() < 20 ? name + std::string(20 - name.size(), ' ') : name;
  // Numbers are right-aligned in six columns, so "300" gets three blanks in front. A wider number
  // would be kept whole.
  auto right = [](const std::string& n) { return std::string(n.size() < 6 ? 6 - n.size() : 0, ' ') + n; };
  // The row is 4 + 20 + 6 + 5 + 6 = 41 columns. The name starts at column 5, the size at 25, the
  // arrow at 31 and the copied count at 36, which are the columns where the attributes are checked
  // below.
  return "    " + padded + right(size) + Arrow + right(done);
}

// Each test puts ZUMEK.LBR into tmp, calls Start to set the machine up, runs UnpackLibrary, and
// then looks at the host files below home and at the text screen. Tests that call UnpackLibrary
// more than once call Start again before each run.
class Unpacker : public LibraryMachine {
 protected:
  void WriteLibrary(const std::string& bytes) { WriteFile(tmp / "ZUMEK.LBR", bytes); }
  std::vector<std::string> HomeFiles() { return kxtest::ListDir(home); }
  // Nothing but the subdirectories the install sequence made.
  void ExpectNothingWritten() {
    // The listing must match exactly, so a member or a left-over work file directly in home fails
    // here. The loop then covers the five subdirectories.
    EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"DLS", "DOCS", "LOGS", "SUPP", "ULS"}));
    for (const char* d : {"/ULS", "/DLS", "/SUPP", "/LOGS", "/DOCS"})
      EXPECT_TRUE(kxtest::ListDir(home + d).empty());
  }
};

// A record is 45 bytes: a length byte, 40 name bytes and a 4-byte size. A header and two member
// records take 135 bytes, and with 300 and 50 bytes of data the library is 485 bytes long.
TEST_F(Unpacker, WorkedExampleOfTheFormat) {
  std::string one = Pattern(300, 1), two = Pattern(50, 2);
  std::string lib = LibraryBytes({{"KX.EXE", one}, {"DOCS\\README.TXT", two}});
  ASSERT_EQ(lib.size(), 485u);
  // The header is a record like the others, and its size field at offset 41 carries the member
  // count, low byte first.
  ASSERT_EQ(lib.substr(41, 4), std::string("\x02\x00\x00\x00", 4));
  // Data starts right after the table at 3 * 45 = 135, in table order and with no gaps, so the
  // second member starts at 135 + 300 = 435.
  ASSERT_EQ(lib.substr(135, 300), one);
  ASSERT_EQ(lib.substr(435, 50), two);
  WriteLibrary(lib);
  Start();

  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/KX.EXE"), one);
  EXPECT_EQ(ReadFile(home + "/DOCS/README.TXT"), two);
  EXPECT_EQ(MemberCount, 2);
  // Members sit in LibraryTable from index 1, in the order of their records.
  EXPECT_EQ(LibraryTable[1].size, 300);
  EXPECT_EQ(LibraryTable[2].size, 50);

  EXPECT_EQ(ScreenText(1, 1, 29), " Unpacking ZUMEK Library. . .");
  // Column 2 starts "Unpacking", column 12 the library's name and column 25 the dots, so the three
  // checks cover the change of colour to the name and back.
  EXPECT_EQ(ScreenAttr(2, 1), 0x0A);
  EXPECT_EQ(ScreenAttr(12, 1), 0x0F);
  EXPECT_EQ(ScreenAttr(25, 1), 0x0A);
  EXPECT_EQ(ScreenText(1, 2, 41), ProgressText("KX.EXE", "300", "300"));
  EXPECT_EQ(ScreenText(1, 3, 41), ProgressText("DOCS\\README.TXT", "50", "50"));
  EXPECT_EQ(ScreenAttr(5, 2), 0x0F);   // name
  EXPECT_EQ(ScreenAttr(25, 2), 0x0E);  // size
  EXPECT_EQ(ScreenAttr(31, 2), 0x0A);  // arrow
  EXPECT_EQ(ScreenAttr(36, 2), 0x0E);  // copied
  // The heading took row 1 and the members rows 2 and 3, so the cursor waits on row 4.
  EXPECT_EQ(ConsoleWhereY(), 4);
}

// A count of 0 is a valid library, not a refusal: the result is true although there is nothing to
// write.
TEST_F(Unpacker, NoMembersShowsTheHeadingOnly) {
  WriteLibrary(LibraryBytes({}));
  Start();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(MemberCount, 0);
  ExpectNothingWritten();
  EXPECT_EQ(ScreenText(1, 2, 80), std::string(80, ' '));
}

// Both counts run in one home directory, 30 first, to pin the limit from either side.
TEST_F(Unpacker, ThirtyMembersAcceptedThirtyOneRefused) {
  for (int count : {30, 31}) {
    std::vector<LibraryMember> members;
    members.reserve(count);
    for (int i = 0; i < count; ++i) members.push_back({"F" + std::to_string(i) + ".TXT", Pattern(10, i)});
    WriteLibrary(LibraryBytes(members));
    Start();
    bool ok = UnpackLibrary();
    if (count == 30) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(ReadFile(home + "/F29.TXT"), Pattern(10, 29));
      // The accepted round has to clean up after itself, or ExpectNothingWritten would trip over
      // its files in the round with 31.
      for (int i = 0; i < 30; ++i) std::remove((home + "/F" + std::to_string(i) + ".TXT").c_str());
    } else {
      EXPECT_FALSE(ok);
      ExpectNothingWritten();
      // The heading is already on the screen when the count is refused, but no member row follows
      // it.
      EXPECT_EQ(ScreenText(1, 1, 29), " Unpacking ZUMEK Library. . .");
      EXPECT_EQ(ScreenText(1, 2, 80), std::string(80, ' '));
    }
  }
}

// Only the low 16 bits count, read as signed: 0x12340001 gives 1, 0x0000FFFF gives -1, 0xFFFF8000
// gives -32768 and 0x00010000 gives 0. The last is accepted, and the record behind the header is
// then not a member.
TEST_F(Unpacker, CountIsTheLowHalfOfTheHeaderSizeSigned) {
  struct Case {
    std::uint32_t field;
    bool accepted;
  } cases[] = {{0x12340001u, true}, {0x0000FFFFu, false}, {0xFFFF8000u, false}, {0x00010000u, true}};
  for (const Case& c : cases) {
    std::string lib = LibraryRecord("", c.field) + LibraryRecord("A.TXT", 3) + "abc";
    WriteLibrary(lib);
    Start();
    EXPECT_EQ(UnpackLibrary(), c.accepted) << std::hex << c.field;
    // MemberCount holds the decoded value even when the library is refused, so it tells nothing
    // about acceptance by itself.
    EXPECT_EQ(MemberCount, static_cast<std::int16_t>(c.field & 0xFFFF));
    // Only the case with count 1 writes A.TXT. For the others there is nothing to remove.
    std::remove((home + "/A.TXT").c_str());
  }
}

// The third argument of LibraryRecord sets the length byte apart from the name, which is how a
// length of 41 gets into a 40-byte field. The size 0xFFFFFFFF reads as -1.
TEST_F(Unpacker, RefusedRecordsWriteNothing) {
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"41-character name", LibraryRecord(std::string(40, 'N'), 5, 41)},
      {"negative size", LibraryRecord("B.TXT", 0xFFFFFFFFu)},
      {"leading backslash", LibraryRecord("\\X", 5)},
      {"leading slash", LibraryRecord("/X", 5)},
      {"drive", LibraryRecord("C:X", 5)},
      {"dot-dot between backslashes", LibraryRecord("A\\..\\B", 5)},
      {"dot-dot between slashes", LibraryRecord("A/../../B", 5)},
      {"dot-dot alone", LibraryRecord("..", 5)},
      {"dot-dot at the end", LibraryRecord("DOCS\\..", 5)},
  };
  for (const Case& c : cases) {
    // A good first member: a refused table writes not even that one.
    std::string lib = LibraryRecord("", 2) + LibraryRecord("GOOD.TXT", 5) + c.record + "12345" + "67890";
    WriteLibrary(lib);
    Start();
    EXPECT_FALSE(UnpackLibrary()) << c.what;
    ExpectNothingWritten();
  }
}

// Names are compared by the DOS path they resolve to, not by spelling, and the whole table is
// checked before the first member is written.
TEST_F(Unpacker, OneFileNamedTwiceIsRefusedAndNothingWritten) {
  struct Case {
    const char* first;
    const char* second;
  } cases[] = {
      {"DOCS\\A.TXT", "docs\\a.txt"},
      {"DOCS\\A.TXT", "DOCS/A.TXT"},
      {"docs/a.txt", "DOCS\\A.TXT"},
      {"KX.EXE", "KX.EXE"},
      // The same DOS path spelt apart: "." components, doubled separators, a final dot.
      {"KX.EXE", ".\\KX.EXE"},
      {"KX.EXE", "./\\KX.EXE"},
      {"DOCS\\A.TXT", "DOCS\\.\\a.txt"},
      {"DOCS\\A.TXT", "DOCS\\\\A.TXT"},
      {"DOCS\\README", "docs.\\readme."},
      // A file that the other needs as its directory, either way round.
      {"DOCS", "DOCS\\A.TXT"},
      {"docs\\a.txt\\B", "DOCS\\A.TXT"},
  };
  for (const Case& c : cases) {
    // B.TXT stands between the two names, so comparing only neighbouring records would not find
    // the clash.
    WriteLibrary(LibraryBytes({{c.first, "one"}, {"B.TXT", "b"}, {c.second, "two"}}));
    Start();
    EXPECT_FALSE(UnpackLibrary()) << c.first << " " << c.second;
    ExpectNothingWritten();
  }
}

// Near misses for the repeat check: one name is the start of another, and the same file name
// appears in home and in DOCS.
TEST_F(Unpacker, NamesOfDifferentFilesAreNoRepeat) {
  WriteLibrary(
      LibraryBytes({{"DOCS\\A.TXT", "1"}, {"DOCS\\A.TX", "2"}, {"A.TXT", "3"}, {"DOCS\\B.TXT", "4"}}));
  Start();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/DOCS/A.TXT"), "1");
  EXPECT_EQ(ReadFile(home + "/A.TXT"), "3");
}

TEST_F(Unpacker, ALibraryCutShortWhileItIsUnpackedStillEnds) {
  // A small member, then a big one of zeros (a sparse file, so nothing to write for the test),
  // then a last one. Once the first is in place the library is cut inside the second.
  constexpr std::uint32_t Big = 512u << 20;
  // The table is four records, 180 bytes, and the data of A.TXT follows it directly.
  std::string head = LibraryRecord("", 3) + LibraryRecord("A.TXT", 5) + LibraryRecord("B.DAT", Big) +
                     LibraryRecord("C.TXT", 3);
  std::string lib = tmp / "ZUMEK.LBR";
  WriteLibrary(head + "aaaaa");
  // Growing the file with truncate leaves a hole that reads as zeros, so the library has its full
  // length without half a gigabyte being written.
  ASSERT_EQ(truncate(lib.c_str(), static_cast<off_t>(head.size() + 5 + Big + 3)), 0);
  // The watch is in place before the fork, so the arrival of A.TXT cannot slip past between the
  // child's start and the first poll.
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_MOVED_TO fires on a rename into home, so the test relies on a finished member being moved
  // to its final name.
  ASSERT_GE(inotify_add_watch(watch, home.c_str(), IN_MOVED_TO), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);  // a loop that never ends is ended here
    Start();
    // _exit skips the destructors and exit handlers that the child inherited from the test
    // process, and hands the result over as the exit code.
    _exit(UnpackLibrary() ? 0 : 1);
  }
  bool cut = false;
  alignas(inotify_event) char events[4096];
  // At most 200 waits of 100 ms, about 20 seconds of silence, before the test gives up.
  for (int waited = 0; !cut && waited < 200; ++waited) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(watch, events, sizeof events);
    // One read may return several events of different lengths. Each is a fixed header followed by
    // len bytes of name, padded with NULs, so the step has to include len.
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(events + at);
      if (e->len > 0 && std::string(e->name) == "A.TXT") cut = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  ASSERT_TRUE(cut);
  // Only 4096 bytes of the second member stay in the library. How many the child had already
  // copied by then is a matter of timing, so B.DAT is only required to be smaller than its stated
  // size.
  ASSERT_EQ(truncate(lib.c_str(), static_cast<off_t>(head.size() + 5 + 4096)), 0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Being killed by the alarm shows up here as a signal, apart from an ordinary exit.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // Exit code 0 means UnpackLibrary returned true: data that runs out is not reported as a
  // failure.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(home + "/A.TXT"), "aaaaa");
  struct stat st {};
  ASSERT_EQ(stat((home + "/B.DAT").c_str(), &st), 0);
  EXPECT_LT(st.st_size, static_cast<off_t>(Big));
  EXPECT_TRUE(kxtest::PathExists(home + "/C.TXT"));
  EXPECT_EQ(ReadFile(home + "/C.TXT"), "");
}

TEST_F(Unpacker, NamesThatStayInside) {
  // A "." component, and fill bytes past the name's length that look like a path, are fine.
  std::string lib =
      LibraryRecord("", 2) + LibraryRecord("DOCS\\.\\A.TXT", 1) + LibraryRecord("C.TXT", 1, 5, '/') + "ac";
  WriteLibrary(lib);
  Start();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/DOCS/A.TXT"), "a");
  EXPECT_EQ(ReadFile(home + "/C.TXT"), "c");
}

// Unlike missing member data, a table that cannot be read in full ends the program. The third case
// has 110 of the 135 bytes its count calls for.
TEST_F(Unpacker, LibraryShorterThanItsTableIsAReadError) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"part of a header", LibraryRecord("", 1).substr(0, 30)},
      {"empty file", ""},
      {"header and half a record",
       LibraryRecord("", 2) + LibraryRecord("A.TXT", 1) + LibraryRecord("B.TXT", 1).substr(0, 20)},
  };
  for (const Case& c : cases) {
    WriteLibrary(c.bytes);
    // The statement runs in a child process. The exit(0) at its end is reached only if
    // UnpackLibrary returns, and that status then fails the check for 100.
    EXPECT_EXIT(
        {
          Start();
          UnpackLibrary();
          std::exit(0);
        },
        ::testing::ExitedWithCode(100), "Runtime error 100")
        << c.what;
  }
  ExpectNothingWritten();
}

TEST_F(Unpacker, DataEndingEarlyCutsOneMemberAndEmptiesTheRest) {
  std::string full = LibraryBytes({{"A.TXT", Pattern(40000, 1)}, {"B.TXT", Pattern(100, 2)}, {"C.TXT", ""}});
  // Cut after the four records and 35000 of the 40000 bytes of A.TXT, so nothing is left for
  // B.TXT.
  std::string lib = full.substr(0, 45 * 4 + 35000);
  WriteLibrary(lib);
  Start();
  // In this window each redraw of a progress line lands on a row of its own, so the counts in
  // between can be read back as well as the last one.
  ProgressRowsWindow();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/A.TXT"), Pattern(40000, 1).substr(0, 35000));
  EXPECT_EQ(ReadFile(home + "/B.TXT"), "");
  EXPECT_EQ(ReadFile(home + "/C.TXT"), "");
  EXPECT_EQ(ScreenText(1, 2, 41), ProgressText("A.TXT", "40000", "32768"));
  // The copied column shows what was really moved, 35000, beside the 40000 that the table states.
  EXPECT_EQ(ScreenText(1, 3, 41), ProgressText("A.TXT", "40000", "35000"));
  EXPECT_EQ(ScreenText(1, 5, 41), ProgressText("B.TXT", "100", "0"));
  EXPECT_EQ(ScreenText(1, 7, 41), ProgressText("C.TXT", "0", "0"));
}

// 70000 bytes are two full blocks and a rest of 4464, so the count is drawn at 32768, 65536 and
// 70000.
TEST_F(Unpacker, BigMemberMovesInBlocksOf32768) {
  std::string big = Pattern(70000, 7);
  WriteLibrary(LibraryBytes({{"BIG.DAT", big}, {"EMPTY.DAT", ""}, {"AFTER.DAT", "xyz"}}));
  Start();
  ProgressRowsWindow();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/BIG.DAT"), big);
  EXPECT_EQ(ReadFile(home + "/EMPTY.DAT"), "");
  EXPECT_EQ(ReadFile(home + "/AFTER.DAT"), "xyz");
  // One row per redraw, then the row the line end leaves empty.
  EXPECT_EQ(ScreenText(1, 2, 41), ProgressText("BIG.DAT", "70000", "32768"));
  EXPECT_EQ(ScreenText(1, 3, 41), ProgressText("BIG.DAT", "70000", "65536"));
  EXPECT_EQ(ScreenText(1, 4, 41), ProgressText("BIG.DAT", "70000", "70000"));
  EXPECT_EQ(ScreenText(1, 5, 41), std::string(41, ' '));
  // An empty member still gets one line, with 0 copied.
  EXPECT_EQ(ScreenText(1, 6, 41), ProgressText("EMPTY.DAT", "0", "0"));
  EXPECT_EQ(ScreenText(1, 7, 41), std::string(41, ' '));
  EXPECT_EQ(ScreenText(1, 8, 41), ProgressText("AFTER.DAT", "3", "3"));
}

TEST_F(Unpacker, NameOfTwentyCharactersHasNoFill) {
  std::string twenty = "DOCS\\ABCDE\\FGHIJ.TXT";
  ASSERT_EQ(twenty.size(), 20u);
  // The directory is made first because the unpacker does not create it: a member in a missing
  // directory ends the program with error 3.
  kxtest::MakeDir(home + "/DOCS/ABCDE");
  WriteLibrary(LibraryBytes({{twenty, "12345"}}));
  Start();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ScreenText(1, 2, 41), "    " + twenty + "     5" + Arrow + "     5");
}

// The old file is far longer than the new one, so any of its bytes left behind would show.
TEST_F(Unpacker, ExistingFileIsReplaced) {
  WriteFile(home + "/KX.EXE", std::string(5000, 'o'));
  WriteLibrary(LibraryBytes({{"KX.EXE", "new"}}));
  Start();
  EXPECT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/KX.EXE"), "new");
}

// No library at all gives false, whereas an existing but empty one ends in runtime error 100.
TEST_F(Unpacker, MissingLibraryIsFalseAndQuiet) {
  Start();
  EXPECT_FALSE(UnpackLibrary());
  ExpectNothingWritten();
}

// A missing directory is not found by the table check, only when the member is written. By then
// A.TXT is done, and it is not taken back.
TEST_F(Unpacker, MemberInAMissingDirectoryEndsTheProgram) {
  WriteLibrary(LibraryBytes({{"A.TXT", "a"}, {"NOWHERE\\B.TXT", "b"}}));
  EXPECT_EXIT(
      {
        Start();
        UnpackLibrary();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "Runtime error 3");
  EXPECT_EQ(ReadFile(home + "/A.TXT"), "a");  // written before stays
}

TEST_F(Unpacker, FullDiskIsAWriteError) {
  if (!libtest::PrivateTmpfsAvailable(home)) {
    GTEST_SKIP() << "no user and mount namespace here (unshare refused), so no small tmpfs to fill";
  }
  WriteLibrary(LibraryBytes({{"KX.EXE", Pattern(65536, 3)}}));
  // The mount is made in the child and in a private namespace, so the real home is untouched. 16
  // KiB cannot hold the 65536-byte member. Exit code 200 marks a failed set-up, apart from the
  // expected 101.
  EXPECT_EXIT(
      {
        if (!libtest::EnterPrivateMounts() || !libtest::MountTmpfs(home, "size=16k")) std::exit(200);
        Start();
        UnpackLibrary();
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "Runtime error 101");
}

}  // namespace
