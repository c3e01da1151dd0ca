// The library builder: the library it writes back from the table, its lines on the screen, and
// the archiver runs that pack the library into the distribution archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>

#include "package/library_builder.h"
#include "package/library_table.h"
#include "package/library_unpacker.h"
#include "tests/unit/package/library_fixture.h"

using kxtest::LibraryBytes;
using kxtest::LibraryRecord;
using kxtest::ReadFile;
using kxtest::ScreenAttr;
using kxtest::ScreenText;
using kxtest::Utf8;
using kxtest::WriteFile;
using libtest::LibraryMachine;
using libtest::Pattern;

namespace {

std::string ProgressText(const std::string& name, const std::string& size, const std::string& done) {
  auto right = [](const std::string& n) { return std::string(n.size() < 6 ? 6 - n.size() : 0, ' ') + n; };
  return "    " + name + std::string(20 - name.size(), ' ') + right(size) + Utf8(" \xC4\xC4\x10 ") +
         right(done);
}

class Builder : public LibraryMachine {
 protected:
  std::string Rebuilt() { return ReadFile(home + "/ULS/ZUMEK.LBR"); }
  void UnpackFirst(const std::string& lib) {
    WriteFile(tmp / "ZUMEK.LBR", lib);
    Start();
    ASSERT_TRUE(UnpackLibrary());
    ConsoleClearWindow();
  }
};

TEST_F(Builder, RebuildOfAnUnchangedSetIsTheSameFile) {
  // The header's name field, the upper half of its count and the bytes behind every name are
  // meaningless, and all come back.
  std::string lib =
      LibraryRecord("made by hand", 0xBEEF0004u, 3, '\xEE') + LibraryRecord("KX.EXE", 300, 6, '\x55') +
      LibraryRecord("DOCS\\README.TXT", 70000, -1, 'z') + LibraryRecord("SUPP\\EMPTY", 0, -1, '\x01') +
      LibraryRecord("LOGS\\EXACT.LOG", 65536, -1, '\\');
  lib += Pattern(300, 1) + Pattern(70000, 2) + Pattern(65536, 3);
  UnpackFirst(lib);
  EXPECT_TRUE(WriteLibraryFile());
  EXPECT_EQ(Rebuilt(), lib);
}

TEST_F(Builder, LinesAndBlocks) {
  UnpackFirst(
      LibraryBytes({{"BIG.DAT", Pattern(70000, 1)}, {"EXACT.DAT", Pattern(65536, 2)}, {"EMPTY.DAT", ""}}));
  ProgressRowsWindow();
  EXPECT_TRUE(WriteLibraryFile());
  EXPECT_EQ(ScreenText(1, 1, 41), "Creating Kravix! Zumek Archive. . .      ");
  EXPECT_EQ(ScreenAttr(1, 1), 0x0F);
  EXPECT_EQ(ScreenText(1, 2, 41), "  Building File Tree" + std::string(21, ' '));
  EXPECT_EQ(ScreenText(1, 3, 41), "  Creating ZUMEK.LBR" + std::string(21, ' '));
  EXPECT_EQ(ScreenText(1, 4, 41), "  Storing Zumek files" + std::string(20, ' '));
  EXPECT_EQ(ScreenAttr(3, 2), 0x0E);
  EXPECT_EQ(ScreenAttr(3, 4), 0x0E);
  EXPECT_EQ(ScreenText(1, 5, 41), ProgressText("BIG.DAT", "70000", "32768"));
  EXPECT_EQ(ScreenText(1, 6, 41), ProgressText("BIG.DAT", "70000", "65536"));
  EXPECT_EQ(ScreenText(1, 7, 41), ProgressText("BIG.DAT", "70000", "70000"));
  EXPECT_EQ(ScreenText(1, 8, 41), std::string(41, ' '));
  // A length that is a multiple of the block ends with an empty read, and one more redraw.
  EXPECT_EQ(ScreenText(1, 9, 41), ProgressText("EXACT.DAT", "65536", "32768"));
  EXPECT_EQ(ScreenText(1, 10, 41), ProgressText("EXACT.DAT", "65536", "65536"));
  EXPECT_EQ(ScreenText(1, 11, 41), ProgressText("EXACT.DAT", "65536", "65536"));
  EXPECT_EQ(ScreenText(1, 13, 41), ProgressText("EMPTY.DAT", "0", "0"));
  EXPECT_EQ(ScreenText(1, 14, 41), std::string(41, ' '));
  EXPECT_EQ(ScreenAttr(5, 5), 0x0F);
  EXPECT_EQ(ScreenAttr(25, 5), 0x0E);
  EXPECT_EQ(ScreenAttr(31, 5), 0x0A);
  EXPECT_EQ(ScreenAttr(36, 5), 0x0E);
}

TEST_F(Builder, NoMembersIsTheHeaderAlone) {
  UnpackFirst(LibraryBytes({}, "hdr"));
  EXPECT_TRUE(WriteLibraryFile());
  EXPECT_EQ(Rebuilt(), LibraryBytes({}, "hdr"));
  EXPECT_EQ(ScreenText(1, 5, 80), std::string(80, ' '));
}

TEST_F(Builder, ReplacesAnOldLibrary) {
  WriteFile(home + "/ULS/ZUMEK.LBR", std::string(100000, 'x'));
  UnpackFirst(LibraryBytes({{"A.TXT", "abc"}}));
  EXPECT_TRUE(WriteLibraryFile());
  EXPECT_EQ(Rebuilt(), LibraryBytes({{"A.TXT", "abc"}}));
}

TEST_F(Builder, MissingMemberEndsTheProgram) {
  WriteFile(tmp / "ZUMEK.LBR", LibraryBytes({{"A.TXT", "abc"}, {"B.TXT", "def"}}));
  EXPECT_EXIT(
      {
        Start();
        UnpackLibrary();
        std::remove((home + "/B.TXT").c_str());
        WriteLibraryFile();
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "Runtime error 2");
}

TEST(VersionDigits, AroundTheFirstDot) { EXPECT_EQ(VersionDigits().View(), "15"); }

// An interpreter of our own in place of COMSPEC: it notes every command line and what the
// comment file holds while it runs, and makes the archive when told to.
class ArchiveBuilder : public Builder {
 protected:
  std::string log, comment;

  void UseRecorder(bool makeArchive, const std::string& exitCodes = "0 0 0") {
    log = tmp / "commands.log";
    comment = tmp / "comment.seen";
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + log + "'\n" +
                         "[ -f CMT.@@@ ] && cp CMT.@@@ '" + comment + "'\n";
    if (makeArchive) script += "[ \"$3\" = /m ] && : >'" + home + "/ULS/ZUMK15.ZIP'\n";
    // The exit code of each of the three runs in turn.
    script += "set -- " + exitCodes + "\nn=$(wc -l <'" + log + "')\nshift $((n - 1))\nexit $1\n";
    WriteFile(tmp / "recorder", script);
    ::chmod((tmp / "recorder").c_str(), 0755);
    ::setenv("COMSPEC", (tmp / "recorder").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("COMSPEC"); }
};

// An archive is made only when each archiver run succeeds: one that failed leaves an archive
// without the library, the setup files or the comment. Nothing to add is no failure (the
// setup files may be missing from the work directory).
TEST_F(ArchiveBuilder, EachArchiverRunMustSucceed) {
  struct Case {
    const char* codes;
    bool made;
  } cases[] = {{"0 0 0", true},  {"0 12 0", true}, {"2 0 0", false},
               {"0 2 0", false}, {"0 0 2", false}, {"0 0 127", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.codes);
    std::remove(log.c_str());
    UseRecorder(true, k.codes);
    UnpackFirst(LibraryBytes({{"A.TXT", "abc"}}));
    EXPECT_EQ(BuildArchive(), k.made);
  }
}

TEST_F(ArchiveBuilder, ThreeArchiverRunsAndTheComment) {
  UseRecorder(true);
  UnpackFirst(LibraryBytes({{"A.TXT", "abc"}}));
  EXPECT_TRUE(BuildArchive());
  EXPECT_EQ(ReadFile(log),
            "/C PKZIP /m C:\\ZUMK\\ULS\\ZUMK15.ZIP C:\\ZUMK\\ULS\\ZUMEK.LBR > nul\n"
            "/C PKZIP C:\\ZUMK\\ULS\\ZUMK15.ZIP KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ > nul\n"
            "/C PKZIP /z C:\\ZUMK\\ULS\\ZUMK15.ZIP < CMT.@@@ > nul\n");
  EXPECT_EQ(ReadFile(comment),
            "\r\n\r\n"
            " ***************  Make $$$ by passing this program along!!!  ***************\r\n"
            " Quillmoor's FREE Comm Package with 19 internal protocols including Zmodem!\r\n"
            " File finder,  cut and paste upload and download buffers,  28.8 V.fast, Fifos\r\n"
            " and 115,200 bps support. 50 line color VGA mode only.\r\n"
            "\r\n");
  EXPECT_FALSE(kxtest::PathExists(tmp / "CMT.@@@"));
  // The recorder does not move the library as the archiver would, so it is still there.
  EXPECT_EQ(Rebuilt(), LibraryBytes({{"A.TXT", "abc"}}));
  std::string screen;
  for (int row = 1; row <= 12; ++row) screen += kxtest::ScreenRow(row) + "\n";
  EXPECT_NE(screen.find("  Creating C:\\ZUMK\\ULS\\ZUMK15.ZIP"), std::string::npos) << screen;
}

TEST_F(ArchiveBuilder, NoArchiveIsFalse) {
  UseRecorder(false);
  UnpackFirst(LibraryBytes({{"A.TXT", "abc"}}));
  EXPECT_FALSE(BuildArchive());
  EXPECT_TRUE(kxtest::PathExists(home + "/ULS/ZUMEK.LBR"));
  EXPECT_FALSE(kxtest::PathExists(tmp / "CMT.@@@"));
}

}  // namespace
