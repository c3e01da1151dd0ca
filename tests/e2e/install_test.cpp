// Installing the demo package from outside: kxsetup run unattended on a scratch DOS machine,
// with the bundled command interpreter and archiver, and the result checked on the host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "protocols/protocol_file.h"
#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::LibraryMember;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::Snapshot;

namespace {

// The owner slot of a board program: 32767 past the number in its last two bytes.
std::size_t SlotOf(const std::string& exe) {
  return static_cast<unsigned char>(exe[exe.size() - 2]) +
         256u * static_cast<unsigned char>(exe[exe.size() - 1]) + 32767u;
}

std::string Field(const std::string& name) {
  std::string f = name;
  f.resize(20, ' ');
  return std::string(1, static_cast<char>(name.size())) + f;
}

std::string Doubled(const std::string& bytes) {
  std::string out = bytes;
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) * 2);
  return out;
}

// A host tool by name, searched along PATH.
std::string Tool(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

std::string Unzip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {Tool("unzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  kxtest::RunResult r = kxtest::Run(argv, {});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return r.out;
}

std::string Sorted(const std::string& lines) {
  std::vector<std::string> v;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    v.push_back(lines.substr(start, end - start + 1));
  }
  std::sort(v.begin(), v.end());
  std::string out;
  for (const std::string& l : v) out += l;
  return out;
}

// A line on the screen from a column, and nothing right after it.
void ExpectLine(const Snapshot& s, int col, int row, const std::string& text) {
  EXPECT_EQ(s.Text(col, row, static_cast<int>(text.size()) + 1), text + " ") << "row " << row;
}

const char* FirstInstall = kxtest::FirstInstallKeys;

const std::string Comment =
    "\r\n\r\n"
    " ***************  Make $$$ by passing this program along!!!  ***************\r\n"
    " Quillmoor's FREE Comm Package with 19 internal protocols including Zmodem!\r\n"
    " File finder,  cut and paste upload and download buffers,  28.8 V.fast, Fifos\r\n"
    " and 115,200 bps support. 50 line color VGA mode only.\r\n"
    "\r\n";

}  // namespace

// Each machine: drive C holds the work directory C:\WORK with the demo package, drive D is empty.

TEST(Install, FirstInstallFromTheDemoWorkDirectory) {
  kxtest::Machine m;
  m.DemoPackage();
  std::string library = ReadFile(m.Work("ZUMEK.LBR"));
  std::vector<LibraryMember> members = kxtest::ReadLibrary(library);
  ASSERT_FALSE(members.empty());
  m.Run({"AX"}, FirstInstall);
  ASSERT_EQ(m.result.exitCode, 0) << m.result.err;

  for (const char* sub : {"ULS", "DLS", "SUPP", "LOGS", "DOCS"}) EXPECT_TRUE(PathExists(m.Home(sub))) << sub;

  // Every member in place; the board program differs only in its owner slot.
  std::string rebuilt = library.substr(0, kxtest::LibraryDataOffset(members.size()));
  for (const LibraryMember& mem : members) {
    std::string installed = ReadFile(m.Home(mem.HostName()));
    const std::string& original = mem.data;
    rebuilt += installed;
    ASSERT_EQ(installed.size(), mem.data.size()) << mem.name;
    if (mem.name != "KX.EXE") {
      EXPECT_TRUE(installed == original) << mem.name;
      continue;
    }
    std::size_t slot = SlotOf(original);
    EXPECT_EQ(installed.substr(slot, 26), "00000" + Field("Jane Sysop"));
    std::string oldOwner = original.substr(slot + 6, static_cast<unsigned char>(original[slot + 5]));
    EXPECT_EQ(installed.substr(slot + 27, 21), Field(Doubled(oldOwner)));
    EXPECT_TRUE(installed.substr(0, slot) == original.substr(0, slot));
    EXPECT_TRUE(installed.substr(slot + 48) == original.substr(slot + 48));
    // The stamp put back the date it found, in DOS's two-second steps.
    struct stat st {};
    ASSERT_EQ(stat(m.Home("KX.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_mtim.tv_sec % 2, 0);
  }

  // The distribution archive.
  std::string zip = m.Home("ULS/ZUMK15.ZIP");
  ASSERT_TRUE(PathExists(zip));
  EXPECT_NE(Unzip({"-t", zip}).find("No errors detected"), std::string::npos);
  EXPECT_EQ(Unzip({"-Z1", zip}), "ZUMEK.LBR\nKXSETUP.EXE\nKXSETUP.DOC\nFILE_ID.DIZ\n");
  EXPECT_TRUE(Unzip({"-p", zip, "ZUMEK.LBR"}) == rebuilt);  // byte for byte, too long to print
  EXPECT_EQ(Unzip({"-p", zip, "KXSETUP.DOC"}), ReadFile(m.Work("KXSETUP.DOC")));
  std::string shown = Comment;  // unzip shows the comment with plain line ends
  for (std::size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
  EXPECT_EQ(Unzip({"-z", zip}), "Archive:  " + zip + "\n" + shown);
  kxtest::RunResult raw =
      kxtest::Run({Tool("python3"), "-c",
                   "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)", zip},
                  {});
  EXPECT_EQ(raw.out, Comment);
  EXPECT_FALSE(PathExists(m.Home("ULS/ZUMEK.LBR")));
  EXPECT_FALSE(PathExists(m.Work("CMT.@@@")));

  EXPECT_EQ(ReadFile(m.Home("KXSETUP.EXE")), ReadFile(m.Work("KXSETUP.EXE")));
  EXPECT_EQ(ReadFile(m.Home("DOCS/KXSETUP.DOC")), ReadFile(m.Work("KXSETUP.DOC")));
  EXPECT_TRUE(PathExists(m.Home("SUPP/KXDRIVE.TBL")));
  auto protocols = ProtocolFileBytes();
  EXPECT_EQ(ReadFile(m.Home("SUPP/ZUMK.PRO")), std::string(protocols.begin(), protocols.end()));

  // The board program ran once, from the home directory, with the tail " C". A program that
  // comes out of the library must be one the host can start.
  struct stat board {};
  ASSERT_EQ(stat(m.Home("KX.EXE").c_str(), &board), 0);
  EXPECT_NE(board.st_mode & S_IXUSR, 0u) << "the unpacked KX.EXE cannot be started on the host";
  std::string log = PathExists(m.Home("LOGS/KXRUN.LOG")) ? ReadFile(m.Home("LOGS/KXRUN.LOG")) : "";
  EXPECT_EQ(log.substr(log.find('\n') + 1), "cwd " + m.Home() + "\nargs 1 [C]\n");

  // The closing text, under the progress lines.
  int row = 0;
  const Snapshot* closing =
      m.Showing(" This completes the setup process. I hope you enjoy using Kravix! Zumek", &row);
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(closing->reason, "key");
  EXPECT_EQ(closing->Text(3, row + 1, 67),
            " Thankyou for your support of my work,   Rensik  -  Keep the faith!");
  EXPECT_EQ(closing->Attr(4, row), 0x0F);
  EXPECT_EQ(closing->Attr(4, row + 1), 0x0F);
  EXPECT_EQ(closing->Text(3, row + 3, 30), "Strike a key when ready . . . ");
  EXPECT_EQ(closing->Attr(3, row + 3), 0x0A);
  EXPECT_EQ(closing->cursorCol, 33);
  EXPECT_EQ(closing->cursorRow, row + 3);
  EXPECT_EQ(closing->Text(3, row - 4, 23), " Installing KXSETUP.DOC");
}

TEST(Install, WorkFilesThatAreLinksAreReplacedNotWrittenThrough) {
  kxtest::Machine m;
  m.DemoPackage();
  // Files of someone else's, and links to them where the install puts its work files.
  kxtest::MakeDir(m.t / "outside");
  kxtest::MakeDir(m.Home());
  std::string table = m.t / "outside/table", comment = m.t / "outside/comment";
  kxtest::WriteFile(table, "not the board's");
  kxtest::WriteFile(comment, "not the board's either");
  // The drive table build's work file, in the installation while it scans.
  ASSERT_EQ(symlink(table.c_str(), m.Home("KXDRIVE.TBL").c_str()), 0);
  ASSERT_EQ(symlink(comment.c_str(), m.Work("CMT.@@@").c_str()), 0);
  m.Run({"AX"}, FirstInstall);
  ASSERT_EQ(m.result.exitCode, 0) << m.result.err;
  EXPECT_EQ(ReadFile(table), "not the board's");
  EXPECT_EQ(ReadFile(comment), "not the board's either");
  EXPECT_FALSE(PathExists(m.Home("KXDRIVE.TBL")));  // the build discards its work file
  EXPECT_TRUE(PathExists(m.Home("SUPP/KXDRIVE.TBL")));
  EXPECT_FALSE(PathExists(m.Work("CMT.@@@")));
  EXPECT_NE(Unzip({"-z", m.Home("ULS/ZUMK15.ZIP")}).find("Make $$$ by passing"), std::string::npos);
}

TEST(Install, TheInstallationBecomesTheWorkDirectory) {
  kxtest::Machine m;
  m.DemoPackage();
  // A second install in the same run offers the installation's drive and is cancelled.
  m.Run({""}, "a " + std::string(FirstInstall) + " a y \"Again\" Enter Enter q d");
  ASSERT_EQ(m.result.exitCode, 0) << m.result.err;
  int row = 0;
  const Snapshot* drive = m.Showing("Please enter the drive where Kravix! Zumek is to be installed: ", &row);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->Text(47, 7, 1), "D");
  EXPECT_EQ(drive->Text(23, 9, 7), "D:\\ZUMK");
}

TEST(Install, SecondInstallOverTheFirst) {
  kxtest::Machine m;
  m.DemoPackage();
  m.Run({"AX"}, FirstInstall);
  ASSERT_EQ(m.result.exitCode, 0) << m.result.err;
  // The board has run and made its data file; the sysop has tuned the protocols; someone has
  // put a file of their own into the archive; a document was edited.
  kxtest::WriteFile(m.Home("SUPP/KRAVIX!.DAT"), "board data");
  kxtest::WriteFile(m.Home("SUPP/ZUMK.PRO"), "tuned");
  kxtest::WriteFile(m.Home("DOCS/README.TXT"), "edited");
  std::remove(m.Home("SUPP/KXDRIVE.TBL").c_str());
  std::remove(m.Home("LOGS/KXRUN.LOG").c_str());
  kxtest::WriteFile(m.t / "EXTRA.TXT", "extra");
  ASSERT_EQ(kxtest::Run({Tool("zip"), "-jq", m.Home("ULS/ZUMK15.ZIP"), m.t / "EXTRA.TXT"}, {}).exitCode, 0);

  m.Run({"AX"}, "y \"Second\" Enter d y Enter");
  ASSERT_EQ(m.result.exitCode, 0) << m.result.err;
  std::string library = ReadFile(m.Work("ZUMEK.LBR"));
  std::vector<LibraryMember> members = kxtest::ReadLibrary(library);
  for (const LibraryMember& mem : members) {
    if (mem.name == "DOCS\\README.TXT") {
      EXPECT_EQ(ReadFile(m.Home("DOCS/README.TXT")), mem.data);
    }
  }
  std::string exe = ReadFile(m.Home("KX.EXE"));
  std::size_t slot = SlotOf(exe);
  EXPECT_EQ(exe.substr(slot, 26), "00000" + Field("Second"));
  // The members were replaced first, so the name moved aside is the package's own again.
  std::string packaged = library.substr(kxtest::LibraryDataOffset(members.size()), exe.size());
  EXPECT_EQ(exe.substr(slot + 27, 21),
            Field(Doubled(packaged.substr(slot + 6, static_cast<unsigned char>(packaged[slot + 5])))));
  EXPECT_FALSE(PathExists(m.Home("SUPP/KXDRIVE.TBL")));
  EXPECT_FALSE(PathExists(m.Home("LOGS/KXRUN.LOG")));
  EXPECT_EQ(ReadFile(m.Home("SUPP/ZUMK.PRO")), "tuned");
  std::string zip = m.Home("ULS/ZUMK15.ZIP");
  EXPECT_EQ(Sorted(Unzip({"-Z1", zip})), "EXTRA.TXT\nFILE_ID.DIZ\nKXSETUP.DOC\nKXSETUP.EXE\nZUMEK.LBR\n");
  std::string packed = Unzip({"-p", zip, "ZUMEK.LBR"});
  EXPECT_EQ(packed.substr(SlotOf(exe) + kxtest::LibraryDataOffset(members.size()), 26),
            "00000" + Field("Second"));
  EXPECT_NE(m.Showing(" This completes the setup process."), nullptr);
}

TEST(Install, ArchiverThatDoesNothingIsReported) {
  kxtest::Machine m;
  m.DemoPackage();
  // Found in the work directory before the bundled one.
  kxtest::WriteFile(m.Work("PKZIP.EXE"), "#!/bin/sh\nexit 0\n");
  chmod(m.Work("PKZIP.EXE").c_str(), 0755);
  m.Run({"AX"}, "y \"Jane Sysop\" Enter d y");
  // A one-shot install that showed a problem ends with its own code, the message on stderr.
  ASSERT_EQ(m.result.exitCode, 65) << m.result.err;
  EXPECT_NE(m.result.err.find("Sorry, unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP! (20)"),
            std::string::npos)
      << m.result.err;
  const Snapshot* report = m.Showing(" Sorry, unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP!");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->reason, "pause");
  ExpectLine(*report, 2, 7, " Sorry, unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP!");
  ExpectLine(*report, 2, 8, "Be sure PKZIP.EXE is in your work directory or in the DOS path. (20)");
  ExpectLine(*report, 2, 10, " Thankyou for your support of my work,   Rensik  -  Keep the faith!");
  EXPECT_FALSE(PathExists(m.Home("ULS/ZUMK15.ZIP")));
  EXPECT_TRUE(PathExists(m.Home("ULS/ZUMEK.LBR")));  // not moved, since nothing was archived
  EXPECT_FALSE(PathExists(m.Work("CMT.@@@")));
  EXPECT_FALSE(PathExists(m.Home("KXSETUP.EXE")));
  EXPECT_FALSE(PathExists(m.Home("SUPP/ZUMK.PRO")));
}
