// Files on DOS drives: creating, reading and writing, error numbers, NUL, dates and times.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <ctime>

#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_time.h"
#include "tests/support/unprivileged.h"
#include "tests/unit/platform/dos/dos_fixture.h"

using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

// Checks only that the write gave no error. The count goes back to the caller, because a short
// write is not an error here and has to be compared separately.
std::size_t Write(DosFile& f, std::string_view bytes) {
  std::size_t done = 0;
  EXPECT_EQ(DosWrite(f, bytes.data(), bytes.size(), done), 0);
  return done;
}

// Cuts the buffer to the bytes that really arrived, so reading at the end of the file or from NUL
// gives an empty string.
std::string Read(DosFile& f, std::size_t n) {
  std::string buf(n, '\0');
  std::size_t done = 0;
  EXPECT_EQ(DosRead(f, buf.data(), n, done), 0);
  buf.resize(done);
  return buf;
}

// Packs the date into the high 16 bits and the time into the low 16. For 2023-06-15 13:45:31 the
// date is 43 << 9 | 6 << 5 | 15 = 22223 and the time 13 << 11 | 45 << 5 | 15 = 28079. Seconds are
// halved, so 31 is stored as 15 and reads back as 30.
std::uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
  return (static_cast<std::uint32_t>(((y - 1980) << 9) | (mo << 5) | d) << 16) |
         static_cast<std::uint32_t>((h << 11) | (mi << 5) | (s / 2));
}

}  // namespace

// A new file gets the upper-case name, but a file that is already there under another spelling is
// emptied in place and keeps its name, so no second entry appears beside it.
TEST_F(DosTest, CreateMakesAnUpperCaseFileOrTruncatesTheOneThere) {
  DosFile f;
  ASSERT_EQ(DosCreate(f, "new.dat"), 0);
  EXPECT_EQ(Write(f, "hello"), 5u);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFile(Host("NEW.DAT")), "hello");
  EXPECT_FALSE(PathExists(Host("new.dat")));

  WriteFile(Host("old.dat"), "old contents");
  ASSERT_EQ(DosCreate(f, "OLD.DAT"), 0);
  EXPECT_EQ(f.hostPath, Host("old.dat"));
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFile(Host("old.dat")), "");
  EXPECT_FALSE(PathExists(Host("OLD.DAT")));
}

TEST_F(DosTest, ReadSeekAndTruncate) {
  WriteFile(Host("f.bin"), "0123456789");
  DosFile f;
  ASSERT_EQ(DosOpen(f, "F.BIN", DosAccess::ReadWrite), 0);
  EXPECT_EQ(Read(f, 4), "0123");
  std::uint32_t pos = 0, size = 0;
  ASSERT_EQ(DosTell(f, pos), 0);
  EXPECT_EQ(pos, 4u);
  ASSERT_EQ(DosFileSize(f, size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(Read(f, 100), "456789");
  EXPECT_EQ(Read(f, 100), "");  // the end: no bytes and no error
  // Back at offset 2, writing "ab" moves the position to 4, and the truncation cuts there. Of
  // "0123456789" the text "01ab" is left.
  ASSERT_EQ(DosSeek(f, 2), 0);
  EXPECT_EQ(Write(f, "ab"), 2u);
  ASSERT_EQ(DosTruncateHere(f), 0);
  ASSERT_EQ(DosSeekEnd(f, size), 0);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFile(Host("f.bin")), "01ab");
  // The first close gave up the handle, so a second one is reported as an invalid handle.
  EXPECT_EQ(DosClose(f), DosErrInvalidHandle);
}

// Each mode refuses the other operation. Opening for writing neither empties the file nor moves
// off its start, and the failed read leaves the position at 0, so "X" replaces just the first
// byte.
TEST_F(DosTest, OpenModesGiveWhatTheyPromise) {
  WriteFile(Host("m.txt"), "abc");
  DosFile f;
  std::size_t done = 9;
  ASSERT_EQ(DosOpen(f, "M.TXT", DosAccess::Read), 0);
  EXPECT_NE(DosWrite(f, "x", 1, done), 0);
  ASSERT_EQ(DosClose(f), 0);
  ASSERT_EQ(DosOpen(f, "M.TXT", DosAccess::Write), 0);
  char c;
  EXPECT_NE(DosRead(f, &c, 1, done), 0);
  EXPECT_EQ(Write(f, "X"), 1u);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFile(Host("m.txt")), "Xbc");
}

// The error tells which part of the path failed: a missing last name gives "file not found", a
// missing or non-directory parent "path not found", and an entry of the wrong kind "access
// denied".
TEST_F(DosTest, HostFailuresBecomeDosErrorNumbers) {
  MakeDir(Host("dir/full"));
  WriteFile(Host("dir/full/x"), "");
  WriteFile(Host("file.txt"), "f");
  DosFile f;
  DosResolved r;
  EXPECT_EQ(DosOpen(f, "MISSING.TXT", DosAccess::Read), DosErrFileNotFound);
  EXPECT_EQ(DosOpen(f, "NODIR\\A.TXT", DosAccess::Read), DosErrPathNotFound);
  EXPECT_EQ(DosOpen(f, "FILE.TXT\\A.TXT", DosAccess::Read), DosErrPathNotFound);
  EXPECT_EQ(DosOpen(f, "DIR", DosAccess::Read), DosErrAccessDenied);
  EXPECT_EQ(DosCreate(f, "DIR"), DosErrAccessDenied);
  EXPECT_EQ(DosCreate(f, "NODIR\\A.TXT"), DosErrPathNotFound);
  // A name that does not fit 8.3 is refused on creation; it is not shortened to one that would
  // fit.
  EXPECT_EQ(DosCreate(f, "TOOLONGNAME.TXT"), DosErrPathNotFound);
  EXPECT_EQ(DosOpen(f, "Q:\\A.TXT", DosAccess::Read), DosErrInvalidDrive);
  EXPECT_EQ(DosResolve("Q:A.TXT", r), DosErrInvalidDrive);
  EXPECT_EQ(DosMkDir("DIR"), DosErrAccessDenied);
  EXPECT_EQ(DosMkDir("NODIR\\SUB"), DosErrPathNotFound);
  EXPECT_EQ(DosRmDir("DIR\\FULL"), DosErrAccessDenied);
  EXPECT_EQ(DosRmDir("NODIR"), DosErrPathNotFound);
  EXPECT_EQ(DosDelete("MISSING.TXT"), DosErrFileNotFound);
  EXPECT_EQ(DosDelete("NODIR\\A.TXT"), DosErrPathNotFound);
  EXPECT_EQ(DosDelete("DIR"), DosErrAccessDenied);
  // Entering the directory first changes the outcome of its removal. It still holds x, yet the
  // error is now the one for the current directory, not the "access denied" it gave above.
  ASSERT_EQ(DosChDir("DIR\\FULL"), 0);
  EXPECT_EQ(DosRmDir("\\DIR\\FULL"), DosErrCurrentDir);
  // None of the failed opens and creates above may leave the handle open.
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(DosTest, MakeRemoveDeleteAndRename) {
  ASSERT_EQ(DosMkDir("c:\\work"), 0);
  EXPECT_TRUE(PathExists(Host("WORK")));
  WriteFile(Host("WORK/a.txt"), "a");
  ASSERT_EQ(DosRename("WORK\\A.TXT", "WORK\\B.TXT"), 0);
  EXPECT_EQ(ReadFile(Host("WORK/B.TXT")), "a");
  WriteFile(Host("c.txt"), "c");
  // Unlike the host's own rename, which replaces an existing target, the DOS one refuses it, and
  // both files stay as they were.
  EXPECT_EQ(DosRename("C.TXT", "WORK\\B.TXT"), DosErrAccessDenied);
  EXPECT_EQ(DosRename("NONE.TXT", "D.TXT"), DosErrFileNotFound);
  ASSERT_EQ(DosRename("C.TXT", "WORK\\C.TXT"), 0);  // a file may move within the drive
  MakeDir(tmp / "d");
  // Mounts C on the same root again and adds D, so the files made above are still there. The
  // refused move to D must leave C.TXT in WORK, where it is deleted below.
  Mount("C=" + root + ";D=" + Real(tmp / "d"));
  EXPECT_EQ(DosRename("WORK\\C.TXT", "D:\\C.TXT"), DosErrNotSameDevice);
  ASSERT_EQ(DosDelete("WORK\\B.TXT"), 0);
  ASSERT_EQ(DosDelete("WORK\\C.TXT"), 0);
  // Works only after both deletes, since a directory that still holds entries is refused.
  ASSERT_EQ(DosRmDir("WORK"), 0);
  EXPECT_FALSE(PathExists(Host("WORK")));
}

// The device is recognised in any case, with any extension and behind any path whose directory
// exists. Writes report their full length and reads give nothing.
TEST_F(DosTest, NulIsTheNullDeviceInEveryDirectory) {
  MakeDir(Host("sub"));
  DosFile f;
  for (const char* name : {"NUL", "nul.txt", "SUB\\NUL.XYZ", "c:\\sub\\Nul"}) {
    ASSERT_EQ(DosCreate(f, name), 0) << name;
    EXPECT_TRUE(f.device);
    EXPECT_EQ(Write(f, "discarded"), 9u);
    EXPECT_EQ(Read(f, 10), "");
    EXPECT_EQ(DosClose(f), 0);
    ASSERT_EQ(DosOpen(f, name, DosAccess::Read), 0) << name;
    EXPECT_EQ(Read(f, 10), "");
    EXPECT_EQ(DosClose(f), 0);
  }
  // The creates above must not have left a file on the host: sub is still the only entry.
  EXPECT_EQ(kxtest::ListDir(root), std::vector<std::string>{"sub"});
  EXPECT_EQ(DosCreate(f, "NODIR\\NUL"), DosErrPathNotFound);
  EXPECT_EQ(DosDelete("NUL"), DosErrAccessDenied);
  EXPECT_EQ(DosMkDir("SUB\\NUL"), DosErrAccessDenied);
}

TEST_F(DosTest, ShortWriteComesBackWithoutAnError) {
  // The host's file size limit stands in for a full disk.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write come back with the 10 bytes that still fit.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
  // extra rights.
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  DosFile f;
  std::size_t done = 0;
  int err = DosCreate(f, "BIG.DAT");
  std::string data(100, 'x');
  // -1 marks a write that was never tried because the create failed.
  int werr = err == 0 ? DosWrite(f, data.data(), data.size(), done) : -1;
  // Limit and signal handler are restored before the checks, because a failing ASSERT leaves the
  // test at once and would carry both into later tests of the process.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(werr, 0);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(DosClose(f), 0);
}

namespace {

// Sets or clears the host's append-only flag, under which the host refuses to cut a file.
bool SetAppendOnly(const std::string& path, bool on) {
  // Reads the flags first and changes one bit, so the file's other flags survive. If that read
  // fails, nothing is written back and the result is false.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Closing has to cut off reserved room that was not used, and the append-only flag makes the host
// refuse the cut. The close then reports "access denied" but still gives up the handle.
TEST_F(DosTest, ACloseThatCannotGiveBackReservedRoomFails) {
  DosFile f;
  ASSERT_EQ(DosCreate(f, "RESERVED.DAT"), 0);
  EXPECT_EQ(Write(f, "kept"), 4u);
  // Asks for 1 MiB, far more than the 4 bytes written, so there is room left to give back at
  // close.
  DosReserve(f, 1 << 20);
  if (!f.reserved || !SetAppendOnly(Host("RESERVED.DAT"), true)) {
    DosClose(f);
    GTEST_SKIP() << "this host cannot reserve room or mark a file append-only here";
  }
  int err = DosClose(f);
  // Cleared before the checks, since the host also refuses to delete an append-only file and the
  // fixture's directory could not be removed.
  SetAppendOnly(Host("RESERVED.DAT"), false);
  EXPECT_EQ(err, DosErrAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadFile(Host("RESERVED.DAT")), "kept");
}

TEST_F(DosTest, TooManyOpenFilesIsError4) {
  WriteFile(Host("a.txt"), "a");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  // 80 handles against a limit of 64 descriptors: the opens must run out before the list ends,
  // whatever the process already holds open.
  std::vector<DosFile> files(80);
  int err = 0;
  for (DosFile& f : files) {
    err = DosOpen(f, "A.TXT", DosAccess::Read);
    if (err != 0) break;
  }
  // Frees the descriptors before anything else needs one; the handles after the failed open were
  // never opened and are skipped.
  for (DosFile& f : files) {
    if (f.IsOpen()) DosClose(f);
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(err, DosErrTooManyOpen);
}

TEST_F(DosTest, ReadOnlyFilesAreRefused) {
  if (kxtest::RerunUnprivileged()) return;  // root may write every file
  WriteFile(Host("ro.txt"), "r");
  ASSERT_EQ(chmod(Host("ro.txt").c_str(), 0444), 0);
  DosFile f;
  EXPECT_EQ(DosOpen(f, "RO.TXT", DosAccess::Write), DosErrAccessDenied);
  EXPECT_EQ(DosCreate(f, "RO.TXT"), DosErrAccessDenied);
  // On the host, deleting depends on the rights of the directory and not of the file, so the
  // file's mode alone would not stop it. The refusal has to come from DosDelete.
  EXPECT_EQ(DosDelete("RO.TXT"), DosErrAccessDenied);
  std::uint8_t dta[DtaSize];
  DosSetDta(dta);
  // An attribute mask of 0 still finds a read-only file; the mask does not hide it, and the entry
  // carries the read-only bit.
  ASSERT_EQ(DosFindFirst("RO.TXT", 0), 0);
  EXPECT_EQ(DtaEntryAttr(dta), DosAttrReadOnly | DosAttrArchive);
}

TEST(DosTime, StampsAreLocalTimeInTwoSecondSteps) {
  struct tm tm {};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  // Leaves it to the C library to work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  long long t = static_cast<long long>(mktime(&tm));
  std::uint32_t s = DosStampFromTime(t);
  EXPECT_EQ(s, Stamp(2023, 6, 15, 13, 45, 30));
  // The odd second is lost in the stamp: 31 is stored as 30, so the way back ends one second
  // earlier.
  EXPECT_EQ(DosTimeFromStamp(s), t - 1);
  EXPECT_EQ(DosStampFromTime(0), Stamp(1980, 1, 1, 0, 0, 0));  // before DOS's calendar
}

// A write would normally move the file's time to now, so a stamp set earlier is kept with the
// handle and put on the file at close. Until then DosGetFileTime answers with that pending stamp.
TEST_F(DosTest, FileTimeIsSetAtCloseAfterTheWrites) {
  std::uint32_t stamp = Stamp(1994, 3, 7, 21, 15, 44);
  DosFile f;
  ASSERT_EQ(DosCreate(f, "STAMP.TXT"), 0);
  ASSERT_EQ(DosSetFileTime(f, stamp), 0);
  EXPECT_EQ(Write(f, "written after the stamp"), 23u);
  std::uint32_t got = 0;
  ASSERT_EQ(DosGetFileTime(f, got), 0);
  EXPECT_EQ(got, stamp);
  ASSERT_EQ(DosClose(f), 0);

  struct stat st {};
  ASSERT_EQ(stat(Host("STAMP.TXT").c_str(), &st), 0);
  EXPECT_EQ(static_cast<long long>(st.st_mtime), DosTimeFromStamp(stamp));
  ASSERT_EQ(DosOpen(f, "STAMP.TXT", DosAccess::Read), 0);
  ASSERT_EQ(DosGetFileTime(f, got), 0);
  EXPECT_EQ(got, stamp);
  // Fields that fit their bits but form no real date or time are refused: 30 February and hour 24.
  // The stat after the close shows that the file kept its earlier time.
  EXPECT_EQ(DosSetFileTime(f, Stamp(1994, 2, 30, 0, 0, 0)), DosErrInvalidData);
  EXPECT_EQ(DosSetFileTime(f, Stamp(1994, 1, 1, 24, 0, 0)), DosErrInvalidData);
  ASSERT_EQ(DosClose(f), 0);
  ASSERT_EQ(stat(Host("STAMP.TXT").c_str(), &st), 0);
  EXPECT_EQ(static_cast<long long>(st.st_mtime), DosTimeFromStamp(stamp));

  // The directory search must show the same stamp and the full length, so both ways of reading the
  // time agree.
  std::uint8_t dta[DtaSize];
  DosSetDta(dta);
  ASSERT_EQ(DosFindFirst("STAMP.TXT", 0), 0);
  EXPECT_EQ(DtaEntryStamp(dta), stamp);
  EXPECT_EQ(DtaEntrySize(dta), 23u);
}
