// The library record and the checks that decide whether a table is taken.
#include <gtest/gtest.h>

#include "package/library_format.h"
#include "tests/unit/package/library_fixture.h"

using kxtest::LibraryRecord;

namespace {

LibraryEntry Decoded(const std::string& bytes) {
  LibraryEntry e;
  DecodeLibraryEntry(reinterpret_cast<const std::uint8_t*>(bytes.data()), e);
  return e;
}

TEST(LibraryRecord, FieldsAndTheBytesBehindTheName) {
  std::string bytes = LibraryRecord("KX.EXE", 0x80000001u, 6, '\x7F');
  bytes[10] = '\x01';  // meaningless, but carried
  LibraryEntry e = Decoded(bytes);
  EXPECT_EQ(e.nameLength, 6);
  EXPECT_EQ(LibraryEntryName(e), "KX.EXE");
  EXPECT_EQ(e.size, static_cast<std::int32_t>(0x80000001u));
  std::uint8_t back[LibraryEntrySize];
  EncodeLibraryEntry(e, back);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), sizeof back), bytes);
}

TEST(LibraryRecord, HeaderCountIsTheLowHalfSigned) {
  EXPECT_EQ(LibraryHeaderCount(Decoded(LibraryRecord("junk", 0xABCD0002u))), 2);
  EXPECT_EQ(LibraryHeaderCount(Decoded(LibraryRecord("", 0x0000FFFFu))), -1);
  EXPECT_TRUE(LibraryCountAccepted(0));
  EXPECT_TRUE(LibraryCountAccepted(30));
  EXPECT_FALSE(LibraryCountAccepted(31));
  EXPECT_FALSE(LibraryCountAccepted(-1));
}

TEST(LibraryRecord, Checks) {
  struct Case {
    std::string record;
    LibraryFault fault;
  } cases[] = {
      {LibraryRecord("KX.EXE", 0), LibraryFault::None},
      {LibraryRecord(std::string(40, 'A'), 0x7FFFFFFF), LibraryFault::None},
      {LibraryRecord(std::string(40, 'A'), 1, 41), LibraryFault::NameTooLong},
      {LibraryRecord("A", 0x80000000u), LibraryFault::NegativeSize},
      {LibraryRecord("..", 1), LibraryFault::NotRelative},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckLibraryEntry(Decoded(c.record)), c.fault) << c.record.substr(1, 12);
}

TEST(LibraryName, RelativeOnlyBelowTheHome) {
  struct Case {
    const char* name;
    bool relative;
  } cases[] = {
      {"KX.EXE", true},
      {"DOCS\\README.TXT", true},
      {"DOCS/README.TXT", true},
      {"A\\.\\B", true},
      {"A..B", true},
      {"...", true},
      {"", true},
      {"\\X", false},
      {"/X", false},
      {"C:X", false},
      {"DOCS\\C:X", false},
      {"A\\..\\B", false},
      {"A/../../B", false},
      {"..", false},
      {"..\\X", false},
      {"../X", false},
      {"DOCS\\..", false},
      {"A\\../B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryNameIsRelative(c.name), c.relative) << c.name;
}

}  // namespace

// Member names as DOS reads them below the home directory, and which of them name one file.
TEST(LibraryName, TheDosPathANameResolvesTo) {
  EXPECT_EQ(LibraryDosPath("kx.exe"), "KX.EXE");
  EXPECT_EQ(LibraryDosPath(".\\KX.EXE"), "KX.EXE");
  EXPECT_EQ(LibraryDosPath("./\\KX.EXE"), "KX.EXE");
  EXPECT_EQ(LibraryDosPath("docs//./readme.txt"), "DOCS\\README.TXT");
  EXPECT_EQ(LibraryDosPath("docs.\\readme."), "DOCS\\README");
  EXPECT_EQ(LibraryDosPath("A.B.\\C"), "A.B.\\C");  // a second dot is no final dot to drop
  EXPECT_TRUE(LibrarySameFile("KX.EXE", ".\\kx.exe"));
  EXPECT_FALSE(LibrarySameFile("DOCS\\A.TXT", "DOCS\\A.TX"));
  EXPECT_FALSE(LibrarySameFile("A\\B", "AB"));
  // What follows a NUL is not part of the name: both are SUPP\KXDR on DOS and on the host.
  EXPECT_TRUE(
      LibrarySameFile(std::string_view("SUPP\\KXDR\0'ONG~M", 16), std::string_view("SUPP/KXDR\0'O", 12)));
  // A file that another member needs as its directory.
  EXPECT_TRUE(LibraryFileAsDirectory("DOCS", "docs\\A.TXT"));
  EXPECT_TRUE(LibraryFileAsDirectory(".\\A\\B\\C", "a\\b"));
  EXPECT_FALSE(LibraryFileAsDirectory("DOCS\\A.TXT", "DOCS\\A.TXT"));
  EXPECT_FALSE(LibraryFileAsDirectory("DOC", "DOCS\\A.TXT"));
}
