// Writes never go through a symbolic link to a file: every way kxsetup writes a file, a link
// under the name is replaced by a file of the drive's own and what it pointed to stays as it
// was. Links to directories are still followed. The owner stamp changes a copy of its own when
// the board program has other names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>

#include "drivetable/scan_list.h"
#include "package/owner_stamp.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/platform_start.h"
#include "tests/support/unprivileged.h"
#include "tests/unit/package/library_fixture.h"

using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

// A failed ASSERT ends this helper only; the calling test goes on to its close and comparisons.
void Write(DosFile& f, std::string_view s) {
  std::size_t done = 0;
  ASSERT_EQ(DosWrite(f, s.data(), s.size(), done), 0);
  ASSERT_EQ(done, s.size());
}

// Uses lstat because stat would follow the link and report the type of its target. A missing name
// counts as no link, so callers that expect a file also read its contents.
bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Drive C, and a directory outside every drive with a file someone else cares about.
struct LinkedDrive {
  // Declared before c and outside, which are built from its path: members are initialised in the
  // order of their declaration.
  TempDir t;
  std::string c = t / "c", outside = t / "outside/PRECIOUS.DAT";
  LinkedDrive() {
    kxtest::MakeDir(c);
    kxtest::MakeDir(t / "outside");
    WriteFile(outside, "outside bytes");
  }
  void Link(const std::string& name) const {
    ASSERT_EQ(symlink(outside.c_str(), (c + "/" + name).c_str()), 0);
  }
};

// One way of opening a file for writing. The open function gets the DOS path and returns a DOS
// error, 0 for success. The test then writes "new" wherever that opening left the file position,
// which is what decides the expected text.
struct WriterCase {
  const char* what;
  const char* name;
  std::function<int(DosFile&, std::string_view)> open;
  const char* expected;  // what the name holds afterwards
};

}  // namespace

TEST(LinkWrites, EveryWriterReplacesALinkToAFile) {
  // The link's target holds "outside bytes". The creating calls start empty and leave just "new".
  // Opening for Write or ReadWrite keeps the old bytes and starts at offset 0, so "new" covers
  // "out" and gives "newside bytes". The replacement file must therefore begin as a copy of the
  // target in those cases.
  const WriterCase cases[] = {
      {"create", "FILE.TXT", [](DosFile& f, std::string_view p) { return DosCreate(f, p); }, "new"},
      {"drive table work file", "KXDRIVE.TBL",
       [](DosFile& f, std::string_view p) { return DosCreateWorkFile(f, p); }, "new"},
      {"comment work file", "CMT.@@@", [](DosFile& f, std::string_view p) { return DosCreateWorkFile(f, p); },
       "new"},
      {"whole-file write", "TABLE.TXT", [](DosFile& f, std::string_view p) { return DosCreateWhole(f, p); },
       "new"},
      {"open for writing", "FILE.TXT",
       [](DosFile& f, std::string_view p) { return DosOpen(f, p, DosAccess::Write); }, "newside bytes"},
      {"open for appending", "FILE.TXT",
       [](DosFile& f, std::string_view p) {
         std::uint32_t size = 0;
         int err = DosOpen(f, p, DosAccess::Write);
         // Without the seek the write would start at offset 0, as in the plain Write case. An
         // error from the open is passed on before the handle is used.
         return err != 0 ? err : DosSeekEnd(f, size);
       },
       "outside bytesnew"},
      {"open for reading and writing", "FILE.TXT",
       [](DosFile& f, std::string_view p) { return DosOpen(f, p, DosAccess::ReadWrite); }, "newside bytes"},
  };
  for (const WriterCase& w : cases) {
    SCOPED_TRACE(w.what);
    // A new drive for each case, because a successful writer has replaced the link and several
    // cases share the name FILE.TXT.
    LinkedDrive d;
    d.Link(w.name);
    PlatformStartUnattended("", "C=" + d.c);
    DosFile f;
    ASSERT_EQ(w.open(f, std::string("C:\\") + w.name), 0);
    Write(f, "new");
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(ReadFile(d.outside), "outside bytes");
    EXPECT_FALSE(IsLink(d.c + "/" + w.name));
    EXPECT_EQ(ReadFile(d.c + "/" + w.name), w.expected);
    // The single entry also shows that no temporary was left beside the file.
    EXPECT_EQ(kxtest::ListDir(d.c), std::vector<std::string>{w.name});
  }
}

TEST(LinkWrites, ALinkToADirectoryIsStillFollowed) {
  LinkedDrive d;
  kxtest::MakeDir(d.t / "elsewhere");
  ASSERT_EQ(symlink((d.t / "elsewhere").c_str(), (d.c + "/ULS").c_str()), 0);
  PlatformStartUnattended("", "C=" + d.c);
  DosFile f;
  ASSERT_EQ(DosCreate(f, "C:\\ULS\\NEW.TXT"), 0);
  Write(f, "there");
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFile(d.t / "elsewhere/NEW.TXT"), "there");
  // Creating a file below the link must leave the link itself in place, unlike a write to a link
  // that names a file.
  EXPECT_TRUE(IsLink(d.c + "/ULS"));
}

TEST(LinkWrites, ALinkToAReadOnlyFileIsRefusedAsTheFileWouldBe) {
  if (kxtest::RerunUnprivileged()) return;  // root writes read-only files
  LinkedDrive d;
  d.Link("FILE.TXT");
  // The read-only mode is on the target, not on the drive's directory. Replacing the link would be
  // possible there, so the refusal has to come from looking at the target's permissions.
  chmod(d.outside.c_str(), 0444);
  PlatformStartUnattended("", "C=" + d.c);
  DosFile f;
  EXPECT_EQ(DosCreate(f, "C:\\FILE.TXT"), DosErrAccessDenied);
  EXPECT_EQ(DosOpen(f, "C:\\FILE.TXT", DosAccess::Write), DosErrAccessDenied);
  EXPECT_TRUE(IsLink(d.c + "/FILE.TXT"));
}

TEST(LinkWrites, TheDriveTableWorkFile) {
  LinkedDrive d;
  d.Link("KXDRIVE.TBL");
  PlatformStartUnattended("", "C=" + d.c);
  // The scan list calls take no path. The current directory is therefore set to the root, where
  // the link lies, before the first of them.
  ASSERT_EQ(DosChDir("C:\\"), 0);
  ScanListCreate();
  ScanListAppend("C:\\BBS");
  ScanListReopen();
  EXPECT_EQ(ReadFile(d.outside), "outside bytes");
  EXPECT_FALSE(IsLink(d.c + "/KXDRIVE.TBL"));
  // By now the name is an ordinary file of the drive's own. Discarding removes it and leaves the
  // directory empty, with the former target untouched.
  ScanListDiscard();
  EXPECT_EQ(ReadFile(d.outside), "outside bytes");
  EXPECT_TRUE(kxtest::ListDir(d.c).empty());
}

TEST(LinkWrites, SeparateMakesAFileOfItsOwnKeepingDateAndTime) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    LinkedDrive d;
    struct utimbuf times {
      1000000000, 1000000000
    };
    // A fixed time in the past: a copy that simply got the current time would fail the st_mtime
    // check below.
    ASSERT_EQ(utime(d.outside.c_str(), &times), 0);
    std::string name = d.c + "/KX.EXE";
    ASSERT_EQ(hard ? link(d.outside.c_str(), name.c_str()) : symlink(d.outside.c_str(), name.c_str()), 0);
    PlatformStartUnattended("", "C=" + d.c);
    ASSERT_EQ(DosSeparate("C:\\KX.EXE"), 0);
    struct stat own {
    }, other{};
    ASSERT_EQ(lstat(name.c_str(), &own), 0);
    ASSERT_EQ(lstat(d.outside.c_str(), &other), 0);
    EXPECT_TRUE(S_ISREG(own.st_mode));
    // With the hard link both names began as one inode with a count of 2. A count of 1 on each
    // side, together with different inode numbers, shows that the copy was really split off.
    EXPECT_EQ(own.st_nlink, 1u);
    EXPECT_EQ(other.st_nlink, 1u);
    EXPECT_NE(own.st_ino, other.st_ino);
    EXPECT_EQ(own.st_mtime, 1000000000);
    EXPECT_EQ(ReadFile(name), "outside bytes");
    EXPECT_EQ(kxtest::ListDir(d.c), std::vector<std::string>{"KX.EXE"});
  }
}

TEST(LinkWrites, SeparateLeavesAFileOfOneNameAlone) {
  LinkedDrive d;
  WriteFile(d.c + "/KX.EXE", "mine");
  struct stat before {
  }, after{};
  ASSERT_EQ(stat((d.c + "/KX.EXE").c_str(), &before), 0);
  PlatformStartUnattended("", "C=" + d.c);
  ASSERT_EQ(DosSeparate("C:\\KX.EXE"), 0);
  ASSERT_EQ(stat((d.c + "/KX.EXE").c_str(), &after), 0);
  // The same inode means the file was not copied and renamed over itself, which equal contents
  // alone would not show.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

namespace {

// A board program with its owner slot at 32767 (locator 0) and the stamp's tag there.
std::string BoardProgram() {
  // Each text field is a length byte and 20 characters: 3, "OLD" and 17 spaces, then after the A5
  // byte a length of 0 and 20 spaces. The zero bytes are built with std::string(n, '\0') because a
  // literal converted to a string would stop at the first one.
  std::string exe = libtest::Pattern(32767, 5) + "00000\x03OLD" + std::string(17, ' ') + '\xA5' +
                    std::string(1, '\0') + std::string(20, ' ') + libtest::Pattern(50, 6);
  exe += std::string(2, '\0');
  return exe;
}

class StampLinked : public libtest::LibraryMachine {};

}  // namespace

TEST_F(StampLinked, TheProgramElsewhereIsNeverStamped) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    // Each pass has its own shared file, since tmp lasts for the whole test.
    std::string shared = tmp / (hard ? "shared-hard.exe" : "shared-soft.exe");
    std::string program = BoardProgram();
    WriteFile(shared, program);
    struct utimbuf times {
      1000000000, 1000000000
    };
    ASSERT_EQ(utime(shared.c_str(), &times), 0);
    std::string exe = home + "/KX.EXE";
    // The name must be free, as link and symlink fail on an existing one; the second pass finds
    // the first pass's stamped copy here. A missing file is fine, so the result is not checked.
    unlink(exe.c_str());
    ASSERT_EQ(hard ? link(shared.c_str(), exe.c_str()) : symlink(shared.c_str(), exe.c_str()), 0);
    Start();
    OwnerName = "Jane";
    EXPECT_TRUE(StampOwnerName());
    EXPECT_EQ(ReadFile(shared), program);
    struct stat st {};
    ASSERT_EQ(lstat(exe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    // Ten bytes from the slot: five zeros, the length byte, now 4 instead of 3, and the four
    // letters of "Jane".
    EXPECT_EQ(ReadFile(exe).substr(32767, 10), "00000\x04Jane");
  }
}
