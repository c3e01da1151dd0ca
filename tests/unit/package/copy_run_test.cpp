// Member data crossing the host's large copy runs: the members and the rebuilt library are
// byte for byte what they were, and the progress line still shows every block's figure, with
// the drive on a disk's file system (through the copy buffer) and on tmpfs (in the kernel).
#include <gtest/gtest.h>

#include <ostream>

#include "package/library_builder.h"
#include "package/library_table.h"
#include "package/library_unpacker.h"
#include "tests/unit/package/library_fixture.h"

using kxtest::LibraryBytes;
using kxtest::LibraryMember;
using kxtest::ReadFile;
using kxtest::ScreenText;
using kxtest::Utf8;
using kxtest::WriteFile;
using libtest::LibraryMachine;
using libtest::Pattern;

namespace {

constexpr std::int64_t Block = 32768, RunBytes = 32 * Block;  // the host moves 1 MiB at a time

// The figures a block-by-block copy shows: one per block read, the last block short; the
// builder, which reads until a block comes back short, shows the total once more when the
// member is a whole number of blocks.
std::vector<std::int64_t> BlockFigures(std::int64_t size, bool builder) {
  std::vector<std::int64_t> f;
  for (std::int64_t done = Block; done <= size; done += Block) f.push_back(done);
  if (size % Block != 0 || size == 0 || builder) f.push_back(size);
  return f;
}

std::string Right(std::int64_t n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 6 ? 6 - s.size() : 0, ' ') + s;
}

enum class Where { TempDir, Tmpfs };

void PrintTo(Where where, std::ostream* os) {
  *os << (where == Where::Tmpfs ? "tmpfs" : "temporary directory");
}

// The drive under the system's temporary directory, or on /dev/shm.
std::string BaseOf(Where where) {
  std::string memory = kxtest::TmpfsDir();
  return where == Where::Tmpfs && !memory.empty() ? memory : kxtest::SystemTempBase();
}

class CopyRuns : public LibraryMachine, public ::testing::WithParamInterface<Where> {
 protected:
  CopyRuns() : LibraryMachine(BaseOf(GetParam())) {}
  void SetUp() override {
    if (GetParam() == Where::Tmpfs && kxtest::TmpfsDir().empty())
      GTEST_SKIP() << "no tmpfs at /dev/shm to write in";
    LibraryMachine::SetUp();
  }
  // Every redraw on a row of its own: the window is as wide as a line with a six-digit
  // figure; a seven-digit one runs one column over, into the row the next redraw takes.
  static void RedrawRows() { ConsoleWindow(1, 1, 42, 50); }
  // Expects the figures on the rows from `row` on, for a member of seven-digit size.
  static void ExpectFigures(const std::string& name, std::int64_t size,
                            const std::vector<std::int64_t>& figures, int row) {
    std::string head =
        "    " + name + std::string(20 - name.size(), ' ') + std::to_string(size) + Utf8(" \xC4\xC4\x10 ");
    for (std::int64_t done : figures) {
      std::string text = head + Right(done);
      if (done >= 1000000) text.pop_back();  // the last digit went to the next row, drawn over
      EXPECT_EQ(ScreenText(1, row, 42), text) << "row " << row << ", figure " << done;
      ++row;
    }
  }
};

TEST_P(CopyRuns, UnpackShowsEveryBlockAcrossARun) {
  std::int64_t size = RunBytes + 40000;
  std::string big = Pattern(static_cast<std::size_t>(size), 3);
  WriteFile(tmp / "ZUMEK.LBR", LibraryBytes({{"BIG.DAT", big}}));
  Start();
  RedrawRows();
  ASSERT_TRUE(UnpackLibrary());
  EXPECT_EQ(ReadFile(home + "/BIG.DAT"), big);
  std::vector<std::int64_t> figures = BlockFigures(size, false);
  ASSERT_EQ(figures.size(), 34u);  // 33 whole blocks and a short one
  ExpectFigures("BIG.DAT", size, figures, 2);
}

TEST_P(CopyRuns, RebuildShowsEveryBlockOfAWholeRunAndTheRepeat) {
  std::string exact = Pattern(static_cast<std::size_t>(RunBytes), 4);
  WriteFile(tmp / "ZUMEK.LBR", LibraryBytes({{"EXACT.DAT", exact}}));
  Start();
  ASSERT_TRUE(UnpackLibrary());
  ConsoleClearWindow();
  RedrawRows();
  ASSERT_TRUE(WriteLibraryFile());
  std::vector<std::int64_t> figures = BlockFigures(RunBytes, true);
  ASSERT_EQ(figures.size(), 33u);
  ExpectFigures("EXACT.DAT", RunBytes, figures, 5);
}

// Sizes around the block and the run, a library of about 7 MB: every member comes out as it
// went in, and the rebuilt library is the original byte for byte.
TEST_P(CopyRuns, MembersAndTheRebuiltLibraryAreTheSameBytes) {
  std::vector<LibraryMember> members;
  unsigned seed = 10;
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{1}, Block - 1, Block, Block + 1, RunBytes - 1,
                            RunBytes, RunBytes + 1, 2 * RunBytes + 333, 3 * Block + 5}) {
    members.push_back({"M" + std::to_string(seed) + ".DAT", Pattern(static_cast<std::size_t>(size), seed)});
    ++seed;
  }
  std::string lib = LibraryBytes(members);
  WriteFile(tmp / "ZUMEK.LBR", lib);
  Start();
  ASSERT_TRUE(UnpackLibrary());
  for (const LibraryMember& m : members) EXPECT_EQ(ReadFile(home + "/" + m.name), m.data) << m.name;
  ASSERT_TRUE(WriteLibraryFile());
  EXPECT_TRUE(ReadFile(home + "/ULS/ZUMEK.LBR") == lib);
}

INSTANTIATE_TEST_SUITE_P(Where, CopyRuns, ::testing::Values(Where::TempDir, Where::Tmpfs),
                         [](const auto& info) { return info.param == Where::Tmpfs ? "Tmpfs" : "TempDir"; });

}  // namespace
