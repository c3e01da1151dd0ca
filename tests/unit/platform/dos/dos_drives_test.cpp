// Drive letters on host directories: mounting, current drive and directories, names.
#include <sys/stat.h>

#include <cctype>

#include "platform/dos/dos_dirs.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_paths.h"
#include "tests/unit/platform/dos/dos_fixture.h"

using kxtest::MakeDir;
using kxtest::WriteFile;

// Each row breaks one rule of the setting or of the last-drive argument: no '=', a letter that is
// no letter, an empty path, ':' in place of '=', two letters, a missing directory, the same letter
// twice in different case, a last drive that is no single letter, and G mounted beyond a last
// drive of F.
TEST_F(DosTest, BadDriveSettingsAreRefusedWithAMessage) {
  std::string d = root;
  struct Case {
    std::string setting, lastDrive;
  } cases[] = {
      {"C", ""},
      {"1=" + d, ""},
      {"C=", ""},
      {"C:" + d, ""},
      {"CD=" + d, ""},
      {"C=" + d + "/missing", ""},
      {"C=" + d + ";c=" + d, ""},
      {"C=" + d, "5"},
      {"C=" + d, "EF"},
      {"C=" + d + ";G=" + d, "F"},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, so a message left by the row before cannot satisfy the check
    // for a non-empty one.
    std::string error;
    EXPECT_FALSE(DosMountDrives(c.setting, c.lastDrive, error)) << c.setting << " / " << c.lastDrive;
    EXPECT_FALSE(error.empty()) << c.setting;
  }
}

// With no setting the mount falls back to the process's working directory, so chdir has to come
// before Mount. Drive numbers here count from 0 for A, which makes C number 2.
TEST_F(DosTest, EmptySettingMountsCOnTheHostDirectory) {
  MakeDir(Host("sub"));
  ASSERT_EQ(chdir(root.c_str()), 0);
  Mount("");
  EXPECT_EQ(DosDriveRoot(2), root);
  EXPECT_EQ(DosDrivesSetting(), "C=" + root);
  EXPECT_EQ(DosGetDrive(), 2);
  // Starts as "x" so that the empty result proves the call wrote to it. DosGetCurDir takes 0 for
  // the current drive and reports its root as an empty string.
  std::string dir = "x";
  EXPECT_EQ(DosGetCurDir(0, dir), 0);
  EXPECT_EQ(dir, "");
  // The last drive is a count of letters: 5 stands for A to E, although only C is mounted.
  EXPECT_EQ(DosLastDrive(), 5);
}

// The setting is read back in one normal form: upper-case letters, no leading blank, and nothing
// left of the empty items made by ";;" and the final ';'.
TEST_F(DosTest, LowerCaseLettersAndBlankItemsAreAccepted) {
  MakeDir(Host("d"));
  Mount(" c=" + root + ";;d=" + Host("d") + ";");
  EXPECT_EQ(DosDrivesSetting(), "C=" + root + ";D=" + root + "/d");
}

// Whatever bytes a drive's host path holds, the setting handed to a child mounts the same
// drives: ';' and '\' are escaped by a backslash. A backslash before anything else is itself.
TEST_F(DosTest, TheSettingForAChildMountsTheSameDrivesWhateverTheirPaths) {
  // Eight paths go to the letters C to J. The hard one is "end\": its backslash stands right
  // before the ';' that ends the item, so it must be doubled, or that ';' would be read as part of
  // the path. For "both\;" the escaped text is "both\\\;".
  const std::vector<std::string> names = {"semi;colon", "back\\slash",   "both\\;",   "end\\",
                                          ";lead",      "eq=ual sp ace", "new\nline", "\\\\;;"};
  std::string setting;
  for (std::size_t i = 0; i < names.size(); ++i) {
    MakeDir(Host(names[i]));
    if (!setting.empty()) setting += ';';
    setting += std::string(1, static_cast<char>('C' + i)) + "=";
    // Escapes by hand what DosDrivesSetting is expected to produce, so the comparison further down
    // checks its exact text and not just that it can be mounted again.
    for (char ch : root + "/" + names[i]) {
      if (ch == ';' || ch == '\\') setting += '\\';
      setting += ch;
    }
  }
  Mount(setting);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(DosDriveRoot(static_cast<int>(2 + i)), Host(names[i]));
  std::string child = DosDrivesSetting();
  EXPECT_EQ(child, setting);
  // Mounts the text that was read back, as a child would, and expects the same roots a second
  // time.
  Mount(child);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(DosDriveRoot(static_cast<int>(2 + i)), Host(names[i]));
  // Written before the escapes: a backslash before another character stays.
  MakeDir(Host("a\\b"));
  Mount("C=" + Host("a\\b"));
  EXPECT_EQ(DosDriveRoot(2), Host("a\\b"));
}

// The working directory lies under both mounts. F's root is the longer match, so F (number 5)
// becomes current, and its directory is what remains below bbs, turned into DOS form.
TEST_F(DosTest, StartsInTheDeepestMountHoldingTheHostDirectory) {
  MakeDir(Host("bbs/files/inner"));
  ASSERT_EQ(chdir(Host("bbs/files/inner").c_str()), 0);
  Mount("C=" + root + ";F=" + Host("bbs"));
  EXPECT_EQ(DosGetDrive(), 5);
  std::string dir;
  ASSERT_EQ(DosGetCurDir(0, dir), 0);
  EXPECT_EQ(dir, "FILES\\INNER");
  // DosGetCurDir counts drives from 1 for A because 0 means the current drive, so C is 3 here but
  // 2 for DosDriveRoot and DosGetDrive.
  ASSERT_EQ(DosGetCurDir(3, dir), 0);  // C keeps its root
  EXPECT_EQ(dir, "");
}

// A start directory that DOS cannot name is a bad setting, never a silent ancestor: the
// message names the host directory and says why.
TEST_F(DosTest, StartDirectoryThatDosCannotNameIsRefused) {
  const std::string eight(8, 'A');
  std::string deep;  // 7 names of 8 letters: 62 characters, 63 with the leading backslash
  for (int i = 0; i < 7; ++i) deep += (i ? "/" : "") + eight;
  // Two host entries that differ only in case. A DOS lookup prefers the upper-case one, so a path
  // through "abc" would end in ABC, and starting in "abc" must be refused.
  MakeDir(Host("abc"));
  MakeDir(Host("ABC"));
  struct Case {
    std::string dir, why;
  } cases[] = {
      {"ok/Long Directory Name/deeper", "\"Long Directory Name\" is no DOS name (8.3)"},
      {"Downloads/zumek-1.5", "\"Downloads\" is no DOS name (8.3)"},
      {"ok/zumek-1.5.2", "\"zumek-1.5.2\" is no DOS name (8.3)"},
      {deep + "/ABCDEFGH", "its DOS path is longer than 64 characters"},
      {"abc", "DOS takes \"abc\" for another entry"},
  };
  // The start directory is read from the host at mount time, so each row is created and entered
  // before DosMountDrives runs. In the row built on deep, 62 characters plus "/ABCDEFGH" make 71,
  // or 72 with the leading backslash, which is over the limit of 64.
  for (const Case& c : cases) {
    MakeDir(Host(c.dir));
    ASSERT_EQ(chdir(Host(c.dir).c_str()), 0) << c.dir;
    std::string error;
    EXPECT_FALSE(DosMountDrives("C=" + root, "", error)) << c.dir;
    EXPECT_NE(error.find(Host(c.dir)), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // 63 characters is still a DOS path; lower-case names and zumek-1.5 are DOS names.
  MakeDir(Host("ok/zumek-1.5"));
  for (const std::string& ok : {deep, std::string("ok"), std::string("ok/zumek-1.5")}) {
    ASSERT_EQ(chdir(Host(ok).c_str()), 0);
    Mount("C=" + root);
    std::string dir;
    ASSERT_EQ(DosGetCurDir(0, dir), 0);
    // The expected directory is the host path with '/' turned into '\' and letters in upper case:
    // ok/zumek-1.5 becomes OK\ZUMEK-1.5.
    std::string want = ok;
    for (char& ch : want)
      ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(dir, want);
  }
  // Outside every drive keeps the lowest letter at its root.
  ASSERT_EQ(chdir(Host("ok/zumek-1.5").c_str()), 0);
  MakeDir(Host("d"));
  Mount("D=" + Host("d"));
  EXPECT_EQ(DosGetDrive(), 3);
}

// G is listed first but E becomes current, so the letter decides and not the order in the setting.
// With no last drive given, the count grows to 7 to take in G.
TEST_F(DosTest, OutsideEveryMountTheLowestLetterAtItsRoot) {
  MakeDir(Host("e"));
  MakeDir(Host("g"));
  ASSERT_EQ(chdir(tmp.path.c_str()), 0);
  Mount("G=" + Host("g") + ";E=" + Host("e"));
  EXPECT_EQ(DosGetDrive(), 4);
  EXPECT_EQ(DosLastDrive(), 7);
}

// DosSelectDrive returns the last-drive count, 11 for "k", whether or not the switch worked. A
// caller learns the outcome only by asking DosGetDrive afterwards.
TEST_F(DosTest, SelectDriveKeepsTheCurrentOneForAnUnmountedLetter) {
  MakeDir(Host("d"));
  Mount("C=" + root + ";D=" + Host("d"), "k");
  EXPECT_EQ(DosSelectDrive(0), 11);
  EXPECT_EQ(DosGetDrive(), 2);
  EXPECT_EQ(DosSelectDrive(3), 11);
  EXPECT_EQ(DosGetDrive(), 3);
  // A number far beyond the last drive is ignored in the same way as A, which lies in range but is
  // not mounted.
  EXPECT_EQ(DosSelectDrive(40), 11);
  EXPECT_EQ(DosGetDrive(), 3);
}

// Changing directory with a drive letter in front moves only that drive's directory. C stays
// current after "d:\Sub", and D's new directory shows up when D is asked for or selected.
TEST_F(DosTest, EachDriveKeepsItsOwnCurrentDirectory) {
  MakeDir(Host("d/sub"));
  MakeDir(Host("work"));
  Mount("C=" + root + ";D=" + Host("d"));
  ASSERT_EQ(DosChDir("work"), 0);
  ASSERT_EQ(DosChDir("d:\\Sub"), 0);
  EXPECT_EQ(DosGetDrive(), 2);
  std::string dir;
  ASSERT_EQ(DosGetCurDir(0, dir), 0);
  EXPECT_EQ(dir, "WORK");
  ASSERT_EQ(DosGetCurDir(4, dir), 0);
  EXPECT_EQ(dir, "SUB");
  // Drive 1 is A, which has no mount, so the call gives an error and not an empty directory.
  EXPECT_EQ(DosGetCurDir(1, dir), DosErrInvalidDrive);
  EXPECT_EQ(DosCurrentHostDir(), Host("work"));
  // The host directory follows the current drive: it was C's work directory, and after the switch
  // it is D's sub, which DosChDir had set earlier.
  DosSelectDrive(3);
  EXPECT_EQ(DosCurrentHostDir(), Host("d/sub"));
}

// A missing name, a file, the NUL device and an empty path all give the same "path not found";
// only an unmounted letter has an error of its own.
TEST_F(DosTest, ChangeDirectoryFailures) {
  MakeDir(Host("a"));
  WriteFile(Host("file.txt"), "x");
  EXPECT_EQ(DosChDir("missing"), DosErrPathNotFound);
  EXPECT_EQ(DosChDir("file.txt"), DosErrPathNotFound);
  EXPECT_EQ(DosChDir("missing\\a"), DosErrPathNotFound);
  EXPECT_EQ(DosChDir("NUL"), DosErrPathNotFound);
  EXPECT_EQ(DosChDir("Q:\\"), DosErrInvalidDrive);
  EXPECT_EQ(DosChDir(""), DosErrPathNotFound);
}

TEST_F(DosTest, DotDotAtTheRootStaysThereAndWorksOnTheText) {
  MakeDir(Host("a/b"));
  WriteFile(Host("top.txt"), "t");
  ASSERT_EQ(DosChDir("\\a\\b"), 0);
  // Four steps up from a directory two levels deep: the two surplus ones are dropped without an
  // error.
  ASSERT_EQ(DosChDir("..\\..\\..\\.."), 0);
  std::string dir = "x";
  ASSERT_EQ(DosGetCurDir(0, dir), 0);
  EXPECT_EQ(dir, "");

  DosResolved r;
  ASSERT_EQ(DosResolve("C:\\..\\..\\TOP.TXT", r), 0);
  EXPECT_EQ(r.hostPath, Host("top.txt"));
  // A missing directory that '..' takes back out of is never looked up.
  ASSERT_EQ(DosResolve("c:/nosuch/../a/./b/../../top.txt", r), 0);
  EXPECT_EQ(r.dosPath, "C:\\TOP.TXT");
  EXPECT_TRUE(r.exists);
}

// DOS paths come back in upper case while host paths keep the spelling on disk. A host name that
// does not fit 8.3 gets no shortened alias: LONGFILE.TXT does not lead to longfilename.txt and
// counts as a new name.
TEST_F(DosTest, LookupIgnoresCaseAndHidesNamesThatAreNot83) {
  MakeDir(Host("Mixed"));
  WriteFile(Host("Mixed/Data.Txt"), "d");
  WriteFile(Host("longfilename.txt"), "l");
  MakeDir(Host("Long Directory"));
  DosResolved r;
  ASSERT_EQ(DosResolve("mixed\\DATA.txt", r), 0);
  EXPECT_TRUE(r.exists);
  EXPECT_FALSE(r.isDirectory);
  EXPECT_EQ(r.hostPath, Host("Mixed/Data.Txt"));
  EXPECT_EQ(r.dosPath, "C:\\MIXED\\DATA.TXT");

  EXPECT_EQ(DosResolve("longfilename.txt", r), DosErrFileNotFound);
  ASSERT_EQ(DosResolve("LONGFILE.TXT", r), 0);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.hostPath, Host("LONGFILE.TXT"));  // a new entry gets the upper-case name
  EXPECT_EQ(DosChDir("Long Directory"), DosErrPathNotFound);
}

// On a host that tells case apart both files can exist, and the exact upper-case spelling is
// chosen whatever case the caller wrote.
TEST_F(DosTest, TheUpperCaseEntryWinsOverAnotherSpelling) {
  WriteFile(Host("same.txt"), "lower");
  WriteFile(Host("SAME.TXT"), "upper");
  DosResolved r;
  ASSERT_EQ(DosResolve("Same.Txt", r), 0);
  EXPECT_EQ(r.hostPath, Host("SAME.TXT"));
}

TEST_F(DosTest, DirectoryPathsAreLimitedTo64Characters) {
  // Six 8-character names, one of 7 and one of 1: exactly 64 characters after "C:".
  std::string dos, host = root;
  for (int i = 0; i < 6; ++i) {
    dos += "\\AAAAAAA" + std::to_string(i);
    host += "/AAAAAAA" + std::to_string(i);
  }
  // The six names give 6 * 9 = 54 characters with their backslashes; "\BBBBBBB" adds 8 and "\C"
  // adds 2, which makes 64.
  dos += "\\BBBBBBB\\C";
  host += "/BBBBBBB/C";
  ASSERT_EQ(dos.size(), 64u);
  // DD really exists on the host, so the refusals below come from the length and not from a
  // missing directory.
  MakeDir(host + "/DD");
  ASSERT_EQ(DosChDir("C:" + dos), 0);
  std::string dir;
  ASSERT_EQ(DosGetCurDir(0, dir), 0);
  // The current directory is reported without its leading backslash, hence one character less than
  // the 64 in dos.
  EXPECT_EQ(dir.size(), 63u);
  DosFile f;
  ASSERT_EQ(DosCreate(f, "FILE.TXT"), 0);  // a file in that directory is fine
  EXPECT_EQ(DosClose(f), 0);
  // "\DD" would take the directory to 67 characters. Entering it, making a directory beside it and
  // creating or resolving a file inside it all fail with the same error.
  EXPECT_EQ(DosChDir("DD"), DosErrPathNotFound);
  EXPECT_EQ(DosMkDir("EE"), DosErrPathNotFound);
  EXPECT_EQ(DosCreate(f, "DD\\FILE.TXT"), DosErrPathNotFound);
  DosResolved r;
  EXPECT_EQ(DosResolve("C:" + dos + "\\DD\\X", r), DosErrPathNotFound);
}

// The ".." steps stop at D's root, so the name is looked up inside d. The outside.txt in tmp is
// not reached, and the result is a new upper-case name under d.
TEST_F(DosTest, NoPathLeavesTheDrive) {
  MakeDir(Host("d"));
  WriteFile(tmp / "outside.txt", "o");
  Mount("C=" + root + ";D=" + Host("d"));
  DosResolved r;
  ASSERT_EQ(DosResolve("D:\\..\\..\\outside.txt", r), 0);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.hostPath, Host("d/OUTSIDE.TXT"));
  EXPECT_EQ(DosResolve("Q:\\X.TXT", r), DosErrInvalidDrive);
}

// "{~}$%&'()-@^_`.#" fails for its length alone, since 14 characters stand before the dot; the row
// after it uses many of the same signs within 8.3 and passes. Bytes from 0x80 up are allowed,
// while a trailing dot, a second dot, a blank and '+' are not.
TEST(DosNames, ValidNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},           {"ABCDEFGH.EXT", true},  {"kravix!.dat", true}, {"{~}$%&'()-@^_`.#", false},
      {"{~}$%&'.@^_", true}, {"\x80\xFF.\xE1", true}, {"ABCDEFGHI", false},  {"A.BCDE", false},
      {".", false},          {"..", false},           {"", false},           {".TXT", false},
      {"A.B.C", false},      {"A B", false},          {"A+B", false},        {"A*", false},
      {"A?.TXT", false},     {"FOO.", false},         {"A\\B", false},       {"A:B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DosValidName(c.name), c.valid) << c.name;
  EXPECT_EQ(DosNameOfHost("kravix!.dat"), "KRAVIX!.DAT");
  // An empty string means the host name has no DOS form; here the extension has more than three
  // characters.
  EXPECT_EQ(DosNameOfHost("readme.markdown"), "");
}

// Base name and extension are matched apart. "*" has no extension part, so it takes README but not
// A.TXT, while "*.*" takes both. A '?' at the end of a part may stand for nothing, so "AB?.*"
// takes AB.C. An overlong pattern is cut to 8.3 before matching.
TEST(DosNames, WildcardsMatchAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},  {"*.*", "A.TXT", true},
      {"*", "README", true},    {"*", "A.TXT", false},
      {"*.TXT", "A.TXT", true}, {"*.TXT", "A.TX", false},
      {"?.TXT", "A.TXT", true}, {"?.TXT", "AB.TXT", false},
      {"AB?.*", "AB.C", true},  {"A*B.*", "AXB.C", true},
      {"ABC", "ABC", true},     {"ABC", "ABC.D", false},
      {"*.*", ".", true},       {"*.*", "..", true},
      {"*.TXT", ".", false},    {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
