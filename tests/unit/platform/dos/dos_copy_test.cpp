// Copies between open files (DosCopy): in the kernel between files on one tmpfs, through a
// buffer elsewhere, and either way the same bytes, the same positions and the same answers to a
// source that ends early and a target that takes less.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <csignal>
#include <memory>
#include <ostream>

#include "platform/dos/dos_files.h"
#include "platform/host/host_copy.h"
#include "tests/unit/package/library_fixture.h"
#include "tests/unit/platform/dos/dos_fixture.h"

using kxtest::ReadFile;
using kxtest::WriteFile;
using libtest::Pattern;

namespace {

// Where a file of a case lives: on drive C (the system's temporary directory) or on drive D,
// a directory on /dev/shm.
enum class Place { Drive, Memory };

struct CopyCase {
  const char* what;
  Place from, to;
  std::size_t size;   // bytes in the source
  std::size_t start;  // the source's position before the copy
  std::size_t ask;
  std::size_t got;  // what comes back
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.what; }

constexpr std::size_t MiB = std::size_t{1} << 20;

// Sizes across the 1 MiB buffer, starting inside a page as a library's members do.
const CopyCase Cases[] = {
    {"same file system, whole file", Place::Drive, Place::Drive, 3 * MiB + 777, 0, 3 * MiB + 777,
     3 * MiB + 777},
    {"same file system, a part from inside a page", Place::Drive, Place::Drive, 3 * MiB, 1395, MiB + 5,
     MiB + 5},
    {"same file system, the source ends first", Place::Drive, Place::Drive, 100000, 5000, MiB, 95000},
    {"same file system, at the source's end", Place::Drive, Place::Drive, 10, 10, 100, 0},
    {"same file system, nothing asked", Place::Drive, Place::Drive, 10, 0, 0, 0},
    {"tmpfs, whole file", Place::Memory, Place::Memory, 3 * MiB + 777, 0, 3 * MiB + 777, 3 * MiB + 777},
    {"tmpfs, a part from inside a page", Place::Memory, Place::Memory, 3 * MiB, 1395, 2 * MiB + 3,
     2 * MiB + 3},
    {"tmpfs, the source ends first", Place::Memory, Place::Memory, 100000, 5000, MiB, 95000},
    {"tmpfs, at the source's end", Place::Memory, Place::Memory, 10, 10, 100, 0},
    {"from the drive to tmpfs", Place::Drive, Place::Memory, 2 * MiB + 1, 1395, 2 * MiB, 2 * MiB - 1394},
    {"from tmpfs to the drive", Place::Memory, Place::Drive, 2 * MiB + 1, 0, 2 * MiB + 1, 2 * MiB + 1},
};

bool OnTmpfs(const std::string& path) {
  struct statfs fs {};
  return statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

class DosCopyTest : public DosTest, public ::testing::WithParamInterface<CopyCase> {
 protected:
  std::unique_ptr<kxtest::TempDir> memory;

  void SetUp() override {
    DosTest::SetUp();
    if (kxtest::TmpfsDir().empty()) return;
    memory = std::make_unique<kxtest::TempDir>(kxtest::TmpfsDir());
    memory->path = Real(memory->path);
    Mount("C=" + root + ";D=" + memory->path);
  }
  // True when the places a test needs are there.
  bool Have(Place p) const { return p == Place::Drive || memory != nullptr; }
  static std::string Dos(Place p, const std::string& name) {
    return (p == Place::Drive ? "C:\\" : "D:\\") + name;
  }
  std::string HostOf(Place p, const std::string& name) const {
    return (p == Place::Drive ? root : memory->path) + "/" + name;
  }
};

std::uint32_t Position(DosFile& f) {
  std::uint32_t pos = 0;
  EXPECT_EQ(DosTell(f, pos), 0);
  return pos;
}

// Opens SOURCE.DAT of the given place, positioned, and TARGET.DAT holding "HEAD", positioned
// at its end.
void OpenPair(const std::string& from, const std::string& to, std::size_t start, DosFile& in, DosFile& out) {
  ASSERT_EQ(DosOpen(in, from, DosAccess::Read), 0);
  ASSERT_EQ(DosSeek(in, static_cast<std::uint32_t>(start)), 0);
  ASSERT_EQ(DosCreate(out, to), 0);
  std::size_t done = 0;
  ASSERT_EQ(DosWrite(out, "HEAD", 4, done), 0);
  ASSERT_EQ(done, 4u);
}

// The host's file size limit stands in for a full disk; SIGXFSZ is ignored meanwhile.
struct FileSizeLimit {
  struct rlimit saved {};
  void (*handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace

TEST_P(DosCopyTest, MovesTheBytesAndBothPositions) {
  const CopyCase& c = GetParam();
  if (!Have(c.from) || !Have(c.to)) GTEST_SKIP() << "no tmpfs at /dev/shm to write in";
  std::string data = Pattern(c.size, 7);
  WriteFile(HostOf(c.from, "SOURCE.DAT"), data);
  DosFile in, out;
  OpenPair(Dos(c.from, "SOURCE.DAT"), Dos(c.to, "TARGET.DAT"), c.start, in, out);
  // The kernel copies alone exactly when both files are on one tmpfs.
  bool kernel = c.from == c.to && OnTmpfs(HostOf(c.from, ""));
  EXPECT_EQ(HostCopyInKernel(in.fd, out.fd), kernel);
  std::size_t got = 99, put = 99;
  ASSERT_EQ(DosCopy(in, out, c.ask, got, put), 0);
  EXPECT_EQ(got, c.got);
  EXPECT_EQ(put, c.got);
  EXPECT_EQ(Position(in), c.start + c.got);
  EXPECT_EQ(Position(out), 4 + c.got);
  // A second call at the source's end takes nothing.
  if (c.start + c.got == c.size && c.ask > 0) {
    ASSERT_EQ(DosCopy(in, out, c.ask, got, put), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(put, 0u);
  }
  ASSERT_EQ(DosClose(in), 0);
  ASSERT_EQ(DosClose(out), 0);
  EXPECT_TRUE(ReadFile(HostOf(c.to, "TARGET.DAT")) == "HEAD" + data.substr(c.start, c.got));
}

INSTANTIATE_TEST_SUITE_P(Cases, DosCopyTest, ::testing::ValuesIn(Cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
});

// A target that takes less is a short write, no error, on either path: what was taken from
// the source and not written shows as got > put, and the file holds what was written.
TEST_F(DosCopyTest, ATargetThatTakesLessIsAShortWrite) {
  for (Place p : {Place::Drive, Place::Memory}) {
    if (!Have(p)) continue;
    SCOPED_TRACE(p == Place::Drive ? "drive" : "tmpfs");
    std::string data = Pattern(2 * MiB, 9);
    WriteFile(HostOf(p, "SOURCE.DAT"), data);
    DosFile in, out;
    OpenPair(Dos(p, "SOURCE.DAT"), Dos(p, "TARGET.DAT"), 1395, in, out);
    std::size_t got = 0, put = 0;
    int err = 0;
    {
      FileSizeLimit limit(4 + 100000);
      err = DosCopy(in, out, MiB + 7, got, put);
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(put, 100000u);
    EXPECT_GT(got, put);
    EXPECT_LE(got, MiB + 7);
    EXPECT_EQ(Position(in), 1395 + got);
    EXPECT_EQ(Position(out), 4 + put);
    DosClose(in);
    DosClose(out);
    EXPECT_TRUE(ReadFile(HostOf(p, "TARGET.DAT")) == "HEAD" + data.substr(1395, 100000));
  }
}

// A device that is full: no regular file, so the buffer's way, and its write takes nothing.
TEST_F(DosCopyTest, AFullDeviceTakesNothing) {
  WriteFile(Host("SOURCE.DAT"), Pattern(300000, 2));
  DosFile in, full;
  ASSERT_EQ(DosOpen(in, "SOURCE.DAT", DosAccess::Read), 0);
  full.fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full.fd < 0) {
    DosClose(in);
    GTEST_SKIP() << "no /dev/full here";
  }
  EXPECT_FALSE(HostCopyInKernel(in.fd, full.fd));
  std::size_t got = 0, put = 9;
  EXPECT_EQ(DosCopy(in, full, 200000, got, put), 0);
  EXPECT_EQ(got, 200000u);
  EXPECT_EQ(put, 0u);
  DosClose(in);
  close(full.fd);
}

// On a tmpfs that fills up the kernel's copy stops at the room there is, and the copy ends
// as a short write there too.
TEST_F(DosCopyTest, AFullTmpfsIsAShortWrite) {
  std::string dir = root + "/SMALL";
  kxtest::MakeDir(dir);
  if (!libtest::PrivateTmpfsAvailable(dir)) {
    GTEST_SKIP() << "no user and mount namespace here (unshare refused), so no small tmpfs to fill";
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child, exit codes tell the parent what went wrong.
    if (!libtest::EnterPrivateMounts() || !libtest::MountTmpfs(dir, "size=64k")) _exit(10);
    WriteFile(dir + "/SOURCE.DAT", Pattern(40960, 4));
    DosFile in, out;
    if (DosOpen(in, "C:\\SMALL\\SOURCE.DAT", DosAccess::Read) != 0) _exit(11);
    if (DosCreate(out, "C:\\SMALL\\TARGET.DAT") != 0) _exit(12);
    if (!HostCopyInKernel(in.fd, out.fd)) _exit(13);
    std::size_t got = 0, put = 0;
    if (DosCopy(in, out, 40960, got, put) != 0) _exit(14);
    if (got != 40960 || put >= got) _exit(15);  // 64 KiB holds no two files of 40 KiB
    std::uint32_t size = 0;
    if (DosFileSize(out, size) != 0 || size != put) _exit(16);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Not regular files: the buffer's way, whatever the file systems.
TEST_F(DosCopyTest, APipeIsCopiedThroughTheBuffer) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "piped", 5), 5);
  close(fds[1]);
  DosFile in, out;
  in.fd = fds[0];
  ASSERT_EQ(DosCreate(out, "TARGET.DAT"), 0);
  EXPECT_FALSE(HostCopyInKernel(in.fd, out.fd));
  std::size_t got = 0, put = 0;
  EXPECT_EQ(DosCopy(in, out, 100, got, put), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(put, 5u);
  close(fds[0]);
  DosClose(out);
  EXPECT_EQ(ReadFile(Host("TARGET.DAT")), "piped");
}

TEST_F(DosCopyTest, NulReadsEmptyAndTakesEverything) {
  WriteFile(Host("SOURCE.DAT"), "0123456789");
  DosFile nul, in, out;
  ASSERT_EQ(DosOpen(nul, "NUL", DosAccess::ReadWrite), 0);
  ASSERT_EQ(DosOpen(in, "SOURCE.DAT", DosAccess::Read), 0);
  ASSERT_EQ(DosCreate(out, "TARGET.DAT"), 0);
  std::size_t got = 9, put = 9;
  EXPECT_EQ(DosCopy(nul, out, 100, got, put), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(DosCopy(in, nul, 4, got, put), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(put, 4u);
  EXPECT_EQ(Position(in), 4u);
  EXPECT_EQ(DosCopy(in, nul, 100, got, put), 0);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(put, 6u);
  DosFile closed;
  EXPECT_EQ(DosCopy(closed, out, 1, got, put), DosErrInvalidHandle);
  EXPECT_EQ(DosCopy(in, closed, 1, got, put), DosErrInvalidHandle);
  DosClose(nul);
  DosClose(in);
  DosClose(out);
}

// A read-only handle as the target: the host's refusal is the error of a write to it.
TEST_F(DosCopyTest, ATargetOpenForReadingIsAnInvalidHandle) {
  for (Place p : {Place::Drive, Place::Memory}) {
    if (!Have(p)) continue;
    SCOPED_TRACE(p == Place::Drive ? "drive" : "tmpfs");
    WriteFile(HostOf(p, "SOURCE.DAT"), "data");
    WriteFile(HostOf(p, "TARGET.DAT"), "");
    DosFile in, out;
    ASSERT_EQ(DosOpen(in, Dos(p, "SOURCE.DAT"), DosAccess::Read), 0);
    ASSERT_EQ(DosOpen(out, Dos(p, "TARGET.DAT"), DosAccess::Read), 0);
    std::size_t got = 0, put = 0;
    EXPECT_EQ(DosCopy(in, out, 4, got, put), DosErrInvalidHandle);
    EXPECT_EQ(put, 0u);
    DosClose(in);
    DosClose(out);
  }
}

// tmpfs has no blocks to find: room is not set aside there, so nothing is to be cut at close.
TEST_F(DosCopyTest, NoRoomIsSetAsideOnTmpfs) {
  if (!Have(Place::Memory)) GTEST_SKIP() << "no tmpfs at /dev/shm to write in";
  DosFile f;
  ASSERT_EQ(DosCreate(f, "D:\\ROOM.DAT"), 0);
  DosReserve(f, MiB);
  EXPECT_FALSE(f.reserved);
  struct stat st {};
  ASSERT_EQ(fstat(f.fd, &st), 0);
  EXPECT_EQ(st.st_blocks, 0);
  DosClose(f);
}
