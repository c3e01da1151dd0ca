// Faults from outside, end to end: a disk that fills up at each writing step of the install,
// of the drive table build and of the protocol file, a target the user may not write, a drive
// letter that is not there, a board program shorter than its locator, a library that is a
// directory or is cut short. Each run ends the way the program's rules say, leaves no
// temporary or work file behind and keeps the files that were there before.
//
// Full disks are small tmpfs mounts in a user and mount namespace of their own (unshare -rm);
// the mount is seeded before the run and copied out after it, since it goes with the
// namespace. Read-only targets need another user (setpriv), since root may write anything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "package/library_format.h"
#include "protocols/protocol_file.h"
#include "tests/support/library.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"
#include "tests/support/unprivileged.h"

using kxtest::LibraryMember;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

namespace fs = std::filesystem;

constexpr const char* Install = kxtest::FirstInstallKeys;
const std::string OldTable = "UL=C:\\OLD\r\nDL=C:\\OLD\r\n001=C:\\OLD\r\n";
const std::string OldProtocols = "tuned by the sysop";
const std::string OldReadme = "the readme of the installation before\r\n";

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
std::size_t Pages(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize(); }

// A board program that runs on the host: a script, padding, the owner slot at 32767 past the
// locator in its last two bytes.
std::string BoardProgram(std::uint16_t locator) {
  std::string exe = "#!/bin/sh\nexit 0\n";
  exe.resize(32767u + locator, '\n');
  exe += "00000";
  exe += '\x03';
  exe += std::string("Old") + std::string(17, ' ') + '\0' + std::string(1, '\0') + std::string(20, ' ');
  exe += static_cast<char>(locator & 0xFF);
  exe += static_cast<char>(locator >> 8);
  return exe;
}

std::vector<LibraryMember> OwnPackage() {
  return {{"KX.EXE", BoardProgram(0)},
          {"DOCS\\README.TXT", std::string(100, 'r')},
          {"SUPP\\MENU.TXT", std::string(50, 'm')}};
}

// The files of a tree below a directory, relative, with "/" between components.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_directory()) out.insert(fs::relative(it->path(), dir).string());
  }
  return out;
}

std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return dir + name;
  }
  return {};
}

// Whether this machine lets us make a tmpfs in a namespace of our own.
bool NamespacesAllowed() {
  static int allowed = -1;
  if (allowed < 0) {
    TempDir t;
    std::string unshare = Tool("unshare");
    allowed = !unshare.empty() &&
              kxtest::Run({unshare, "-rm", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs \"$0\"", t.path}, {})
                      .exitCode == 0;
  }
  return allowed == 1;
}

// Whether a run as an unprivileged user is possible (needed when the tests run as root).
bool OtherUserAllowed() {
  if (geteuid() != 0) return true;
  static int allowed = -1;
  if (allowed < 0) {
    std::string setpriv = Tool("setpriv");
    allowed = !setpriv.empty() &&
              kxtest::Run({setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", Tool("true")}, {})
                      .exitCode == 0;
  }
  return allowed == 1;
}

// Fills a file system until a number of blocks is left free: the disk filling up from
// elsewhere. The filler's name is no DOS name, so DOS never sees it.
constexpr const char* FillScript =
    "#!/bin/sh\n"
    "avail=$(stat -f -c %a \"$1\") bs=$(stat -f -c %S \"$1\")\n"
    "n=$((avail - $2))\n"
    "[ \"$n\" -le 0 ] || head -c $((n * bs)) /dev/zero >> \"$1/.fill\"\n";

// Mounts a tmpfs of $2 kB on $1, copies $3 onto it, fills it to $5 free blocks unless $5 is
// empty, runs the rest of the command line in $6, and copies the mount to $4 before it goes.
constexpr const char* NamespaceScript =
    "#!/bin/sh\n"
    "m=$1 size=$2 seed=$3 out=$4 free=$5 dir=$6\n"
    "shift 6\n"
    "mount -t tmpfs -o size=${size}k,mode=0755 tmpfs \"$m\" || exit 200\n"
    "cp -a \"$seed/.\" \"$m/\" || exit 201\n"
    "[ -z \"$free\" ] || \"$(dirname \"$0\")/fill.sh\" \"$m\" \"$free\" || exit 202\n"
    "cd \"$dir\" || exit 203\n"
    "\"$@\"\n"
    "rc=$?\n"
    "cp -a \"$m/.\" \"$out/\"\n"
    "exit $rc\n";

void WriteScript(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  chmod(path.c_str(), 0755);
}

// Drive C on the host holds the work directory C:\WORK; drive D is the disk under test: a
// tmpfs (Full) or a host directory (everything else). "seed" is what D holds at the start.
struct FaultMachine : kxtest::Machine {
  std::string seed = root + "/seed", out = root + "/out";

  FaultMachine() {
    chmod(t.path.c_str(), 0755);
    for (const std::string& dir : {seed, out}) kxtest::MakeDir(dir);
    WriteScript(t / "fill.sh", FillScript);
    WriteScript(t / "ns.sh", NamespaceScript);
  }
  void Seed(const std::string& rel, const std::string& bytes) const {
    kxtest::MakeDir(fs::path(seed + "/" + rel).parent_path());
    WriteFile(seed + "/" + rel, bytes);
  }
  void SeedTree() const {
    for (const char* sub : {"ULS", "DLS", "SUPP", "LOGS", "DOCS"}) kxtest::MakeDir(seed + "/ZUMK/" + sub);
  }
  // A PKZIP found before the bundled one: it runs the real archiver, and after the last of the
  // installer's three command lines the disk fills up, leaving this many blocks.
  void DiskFillsAfterTheArchive(std::size_t freeBlocks) const {
    WriteScript(work + "/PKZIP", "#!/bin/sh\n\"" + kxtest::LibexecDir() + "/pkzip\" \"$@\"\nrc=$?\n" +
                                     "case \"$1\" in /z|/Z) \"" + (t / "fill.sh") + "\" \"" + d + "\" " +
                                     std::to_string(freeBlocks) + " ;; esac\nexit $rc\n");
  }

  // kxsetup with drive D a tmpfs of sizeKb, seeded; afterwards "out" holds what D held.
  void RunFull(const std::string& keys, const std::string& arg, std::size_t sizeKb,
               std::optional<std::size_t> freeAtStart = {}, const std::string& cwd = {},
               kxtest::Env extra = {}) {
    kxtest::Env settings = Settings(keys);
    std::vector<std::string> argv = {Tool("unshare"),
                                     "-rm",
                                     "sh",
                                     t / "ns.sh",
                                     d,
                                     std::to_string(sizeKb),
                                     seed,
                                     out,
                                     freeAtStart ? std::to_string(*freeAtStart) : "",
                                     cwd.empty() ? work : cwd};
    // The shell drops a variable whose name is no shell name, so KX! goes in through env.
    if (extra.count("KX!")) argv.insert(argv.end(), {Tool("env"), "KX!=" + *extra["KX!"]});
    argv.insert(argv.end(), {kxtest::KxsetupBinary(), arg});
    result = kxtest::Run(argv, settings, work);
    ReadSnaps();
  }
  // kxsetup on host directories, D seeded, as the unprivileged user when asked.
  void RunHost(const std::string& keys, const std::string& arg, bool asOtherUser, const std::string& cwd = {},
               kxtest::Env extra = {}) {
    kxtest::Env settings = Settings(keys);
    kxtest::MakeDir(snapshots);
    chmod(snapshots.c_str(), 0777);
    fs::copy(seed, d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    settings.insert(extra.begin(), extra.end());
    std::vector<std::string> argv = {kxtest::KxsetupBinary(), arg};
    if (asOtherUser && geteuid() == 0) {
      argv[0] = kxtest::ProgramForNobody(argv[0]);
      argv.insert(argv.begin(), {Tool("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    result = kxtest::Run(argv, settings, cwd.empty() ? work : cwd);
    ReadSnaps();
    fs::copy(d, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  std::string Out(const std::string& rel) const { return out + "/" + rel; }
};

// What a run may leave on drive D: no temporary or work file, and no file cut short.
void ExpectNothingCut(const FaultMachine& m, const std::vector<LibraryMember>& members,
                      const std::string& label) {
  std::set<std::string> allowed = {".fill",
                                   "ZUMK/KXSETUP.EXE",
                                   "ZUMK/DOCS/KXSETUP.DOC",
                                   "ZUMK/LOGS/KXRUN.LOG",
                                   "ZUMK/ULS/ZUMEK.LBR",
                                   "ZUMK/ULS/ZUMK15.ZIP",
                                   "ZUMK/SUPP/KXDRIVE.TBL",
                                   "ZUMK/SUPP/ZUMK.PRO"};
  for (const LibraryMember& mem : members) allowed.insert("ZUMK/" + mem.HostName());
  for (const std::string& f : FilesBelow(m.out)) {
    EXPECT_TRUE(allowed.count(f)) << label << ": left behind on D: " << f;
  }
  for (const std::string& f : FilesBelow(m.work)) {
    EXPECT_TRUE(f == "PKZIP" || kxtest::IsDemoPackageFile(f))
        << label << ": left behind in the work directory: " << f;
  }
  for (const LibraryMember& mem : members) {
    std::string path = m.Out("ZUMK/" + mem.HostName());
    if (!PathExists(path)) continue;
    std::string got = ReadFile(path);
    std::string old =
        PathExists(m.seed + "/ZUMK/" + mem.HostName()) ? ReadFile(m.seed + "/ZUMK/" + mem.HostName()) : "";
    // The board program is stamped in place: same length, the rest of it as packed.
    bool whole = got == mem.data || got == old || (mem.name == "KX.EXE" && got.size() == mem.data.size());
    EXPECT_TRUE(whole) << label << ": " << mem.name << " is cut: " << got.size() << " of " << mem.data.size();
  }
  if (PathExists(m.Out("ZUMK/SUPP/KXDRIVE.TBL"))) {
    std::string table = ReadFile(m.Out("ZUMK/SUPP/KXDRIVE.TBL"));
    std::size_t lines = static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
    EXPECT_TRUE(table == OldTable || (lines == 122 && table.substr(table.size() - 6) == "120=\r\n"))
        << label << ": a cut drive table";
  }
  if (PathExists(m.Out("ZUMK/SUPP/ZUMK.PRO"))) {
    auto bytes = ProtocolFileBytes();
    std::string pro = ReadFile(m.Out("ZUMK/SUPP/ZUMK.PRO"));
    EXPECT_TRUE(pro == std::string(bytes.begin(), bytes.end()) || pro == OldProtocols)
        << label << ": a cut protocol file";
  }
  for (const char* copy : {"KXSETUP.EXE", "DOCS/KXSETUP.DOC"}) {
    std::string path = m.Out(std::string("ZUMK/") + copy);
    std::string name = fs::path(copy).filename().string();
    if (PathExists(path)) {
      EXPECT_EQ(ReadFile(path), ReadFile(m.work + "/" + name)) << label << ": a cut copy";
    }
  }
}

void ExpectRuntimeError(const FaultMachine& m, int code, const std::string& label) {
  EXPECT_EQ(m.result.exitCode, code) << label << "\n" << m.result.out << m.result.err;
  EXPECT_NE(m.result.err.find("Runtime error " + std::to_string(code)), std::string::npos)
      << label << m.result.err;
  EXPECT_NE(m.result.out.find("Runtime error " + std::to_string(code)), std::string::npos)
      << label << ": not among the final screen's lines\n"
      << m.result.out;
}

// The end of a run: 0, a problem shown in a one-shot run (65, the message on stderr), or a
// run-time error.
void ExpectEnd(const FaultMachine& m, int code, const std::string& label) {
  if (code == 0) {
    EXPECT_EQ(m.result.exitCode, 0) << label << m.result.err;
  } else if (code == 65) {
    EXPECT_EQ(m.result.exitCode, 65) << label << m.result.err;
    EXPECT_FALSE(m.result.err.empty()) << label;
  } else {
    ExpectRuntimeError(m, code, label);
  }
}

}  // namespace

// Every writing step of an installation onto a disk that runs out of space there. The first
// three run out by the size of the disk alone; after the archive step the library moved into
// the archive leaves plenty of room, so for the later steps the disk fills up from elsewhere
// right after the archiver's last run.
TEST(Faults, DiskFullAtEachWritingStepOfTheInstall) {
  if (!NamespacesAllowed()) GTEST_SKIP() << "no user and mount namespace here (unshare refused)";
  std::string library = ReadFile(kxtest::DemoPackageFile("ZUMEK.LBR"));
  std::vector<LibraryMember> members = kxtest::ReadLibrary(library);
  ASSERT_GE(members.size(), 2u);
  const std::string readme = members[1].HostName();  // the member that has an older copy on D
  std::size_t copies = Pages(ReadFile(kxtest::DemoPackageFile("KXSETUP.EXE")).size()) +
                       Pages(ReadFile(kxtest::DemoPackageFile("KXSETUP.DOC")).size());

  // Blocks in use at each point, for a D that holds the tree, an old member and an old table.
  std::size_t seed = Pages(OldReadme.size()) + Pages(OldTable.size());
  std::size_t beforeSecond = seed + Pages(members[0].data.size());
  std::size_t unpacked = seed - Pages(OldReadme.size());
  for (const LibraryMember& mem : members) unpacked += Pages(mem.data.size());
  std::size_t rebuilt = unpacked + Pages(library.size());
  std::size_t kb = PageSize() / 1024;

  struct Case {
    std::string step;
    std::size_t blocks;                // size of D
    std::optional<std::size_t> after;  // blocks left once the archive is made
    bool oldTable;
    int exit;           // 0 done, 65 a problem screen, else a run-time error
    std::string shown;  // on some screen of the run
  } cases[] = {
      {"unpack, first member", seed + Pages(members[0].data.size()) - 1, {}, true, 101, " Unpacking "},
      {"unpack, a member over an older one",
       beforeSecond + Pages(members[1].data.size()) - 1,
       {},
       true,
       101,
       " Unpacking "},
      {"rebuilt library", rebuilt - 1, {}, true, 101, "  Storing Zumek files"},
      {"archive", rebuilt, {}, true, 65, " Sorry, unable to create new ZUMEK.LBR and/or new ZUMK##.ZIP!"},
      // A copy that fails is reported: the install goes no further.
      {"copies", rebuilt + 64, 0, true, 65, "Please contact Quillmoor Software. (25)"},
      {"drive table work file", rebuilt + 64, copies, true, 101,
       "Building Kravix! Drive Configuration Table"},
      {"protocol file", rebuilt + 64, copies + 1, false, 101, " Storing Upload Path "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.step);
    FaultMachine m;
    m.DemoPackage();
    m.SeedTree();
    m.Seed("ZUMK/" + readme, OldReadme);
    if (k.oldTable) m.Seed("ZUMK/SUPP/KXDRIVE.TBL", OldTable);
    if (k.after) m.DiskFillsAfterTheArchive(*k.after);
    m.RunFull(Install, "AX", k.blocks * kb);
    ExpectEnd(m, k.exit, k.step);
    EXPECT_TRUE(m.Shows(k.shown)) << "not seen: " << k.shown;
    ExpectNothingCut(m, members, k.step);
    if (k.oldTable) {
      EXPECT_EQ(ReadFile(m.Out("ZUMK/SUPP/KXDRIVE.TBL")), OldTable);
    }
    if (k.step.rfind("unpack", 0) == 0) {
      EXPECT_EQ(ReadFile(m.Out("ZUMK/" + readme)), OldReadme);
      EXPECT_EQ(PathExists(m.Out("ZUMK/" + members[0].HostName())), k.step != "unpack, first member");
    }
    if (k.step == "archive") {
      EXPECT_EQ(ReadFile(m.Out("ZUMK/ULS/ZUMEK.LBR")).size(), library.size());
      EXPECT_FALSE(PathExists(m.Out("ZUMK/ULS/ZUMK15.ZIP")));
    }
    if (k.step == "copies") {
      EXPECT_FALSE(PathExists(m.Out("ZUMK/KXSETUP.EXE")));
    }
    if (k.step == "protocol file") {
      EXPECT_TRUE(PathExists(m.Out("ZUMK/SUPP/KXDRIVE.TBL")));
      EXPECT_FALSE(PathExists(m.Out("ZUMK/SUPP/ZUMK.PRO")));
    }
  }
}

// The drive table build and the protocol file on their own, each onto a full disk that holds
// an older file of the same name: the older file stays as it was, byte for byte.
TEST(Faults, DiskFullUnderTheDriveTableAndTheProtocolFile) {
  if (!NamespacesAllowed()) GTEST_SKIP() << "no user and mount namespace here (unshare refused)";
  struct Case {
    std::string what;
    std::string arg, keys;
    bool cwdOnD;  // the work file of the build is made in the current directory
  } cases[] = {
      {"drive table file", "BX", "Enter q", false},
      {"drive table work file", "BX", "Enter q", true},
      {"protocol file", "CX", "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FaultMachine m;
    m.SeedTree();
    m.Seed("ZUMK/SUPP/KXDRIVE.TBL", OldTable);
    m.Seed("ZUMK/SUPP/ZUMK.PRO", OldProtocols);
    m.RunFull(k.keys, k.arg, 64, 0, k.cwdOnD ? m.d + "/ZUMK" : m.work, {{"KX!", "D:\\ZUMK"}});
    ExpectRuntimeError(m, 101, k.what);
    EXPECT_EQ(ReadFile(m.Out("ZUMK/SUPP/KXDRIVE.TBL")), OldTable);
    EXPECT_EQ(ReadFile(m.Out("ZUMK/SUPP/ZUMK.PRO")), OldProtocols);
    EXPECT_EQ(FilesBelow(m.out),
              (std::set<std::string>{".fill", "ZUMK/SUPP/KXDRIVE.TBL", "ZUMK/SUPP/ZUMK.PRO"}));
    EXPECT_TRUE(FilesBelow(m.work).empty());
  }
}

// A target the user may not write: an installation there ends at the first member it makes
// (5, or at the home directory when it could not be made); the table is reported as not written
// and the build goes on; the protocol file ends the program. Nothing that was there changes.
TEST(Faults, ReadOnlyTarget) {
  if (!OtherUserAllowed()) GTEST_SKIP() << "running as root and no setpriv to run as another user";
  std::string library = ReadFile(kxtest::DemoPackageFile("ZUMEK.LBR"));
  std::vector<LibraryMember> members = kxtest::ReadLibrary(library);
  struct Case {
    std::string what;
    std::string arg, keys;
    bool installed;  // D holds an installation already
    int exit;
    std::string shown;
  } cases[] = {
      {"install over an installation", "AX", Install, true, 5, " Unpacking "},
      {"install onto an empty drive", "AX", Install, false, 5, ""},
      {"drive table", "BX", "Enter q", true, 65, "Cannot write SUPP\\KXDRIVE.TBL... "},
      {"protocol file", "CX", "", true, 5, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FaultMachine m;
    m.DemoPackage();
    chmod(m.work.c_str(), 0777);  // the build's work file is made there
    if (k.installed) {
      m.SeedTree();
      for (const LibraryMember& mem : members) m.Seed("ZUMK/" + mem.HostName(), "older " + mem.HostName());
      m.Seed("ZUMK/SUPP/KXDRIVE.TBL", OldTable);
      m.Seed("ZUMK/SUPP/ZUMK.PRO", OldProtocols);
    }
    kxtest::Env extra;
    if (k.arg != "AX") extra["KX!"] = "D:\\ZUMK";
    m.RunHost(k.keys, k.arg, true, {}, extra);
    ExpectEnd(m, k.exit, k.what);
    if (!k.shown.empty()) {
      EXPECT_TRUE(m.Shows(k.shown)) << "not seen: " << k.shown;
    }
    std::set<std::string> before = FilesBelow(m.seed);
    EXPECT_EQ(FilesBelow(m.out), before);
    for (const std::string& f : before) EXPECT_EQ(ReadFile(m.Out(f)), ReadFile(m.seed + "/" + f)) << f;
    for (const std::string& f : FilesBelow(m.work)) {
      EXPECT_TRUE(kxtest::IsDemoPackageFile(f)) << f;
    }
  }
}

// A drive letter that is not mounted passes the questions; the first member made there fails.
TEST(Faults, MissingDriveLetterAsTheTarget) {
  FaultMachine m;
  m.DemoPackage();
  m.RunHost("y \"Jane Sysop\" Enter g y Enter q Enter", "AX", false);
  ExpectRuntimeError(m, 15, "drive G");
  EXPECT_TRUE(m.Shows("Install Kravix! in G:\\ZUMK"));
  EXPECT_TRUE(FilesBelow(m.out).empty());
  EXPECT_EQ(FilesBelow(m.work).size(), std::size(kxtest::DemoPackageFiles));
}

// A board program whose locator points past its end has no slot: the stamp reports it, the
// install reports it, and the program stays as packed.
TEST(Faults, BoardProgramShorterThanItsLocatorPoints) {
  FaultMachine m;
  m.DemoPackage();
  std::vector<LibraryMember> members = OwnPackage();
  std::string board = "#!/bin/sh\nexit 0\n";
  board += std::string(1000, '\n');
  board += '\x00';
  board += '\x01';  // slot at 32767 + 256, far past the end
  members[0].data = board;
  WriteFile(m.work + "/ZUMEK.LBR", kxtest::LibraryBytes(members));
  m.RunHost(Install, "AX", false);
  EXPECT_EQ(m.result.exitCode, 65) << m.result.err;
  EXPECT_TRUE(m.Shows(" Sorry, got a problem somewhere... Please contact Quillmoor Software. (1)"));
  EXPECT_TRUE(m.Shows(" Sorry, unable to install user information into KX! (15)"));
  EXPECT_EQ(ReadFile(m.Out("ZUMK/KX.EXE")), board);
  ExpectNothingCut(m, members, "short board program");
  EXPECT_FALSE(PathExists(m.Out("ZUMK/ULS/ZUMEK.LBR")));
}

// A directory named ZUMEK.LBR is found by the search but cannot be opened as the library.
TEST(Faults, LibraryThatIsADirectory) {
  FaultMachine m;
  m.DemoPackage();
  fs::remove(m.work + "/ZUMEK.LBR");
  kxtest::MakeDir(m.work + "/ZUMEK.LBR");
  m.RunHost(Install, "AX", false);
  EXPECT_EQ(m.result.exitCode, 65) << m.result.err;
  EXPECT_TRUE(m.Shows(" Sorry, unable to unpack the library file, ZUMEK.LBR! (10)"));
  EXPECT_TRUE(FilesBelow(m.out).empty());
  EXPECT_TRUE(PathExists(m.Out("ZUMK/SUPP")));
}

// A library cut short: inside its header or its table the program ends with read error 100;
// inside the data the member being copied keeps what there was, every later one is made
// empty, and the installation goes on with what it has.
TEST(Faults, LibraryCutShort) {
  std::vector<LibraryMember> members = OwnPackage();
  std::string whole = kxtest::LibraryBytes(members);
  std::size_t data = kxtest::LibraryDataOffset(members.size());
  std::size_t board = members[0].data.size();
  struct Case {
    std::string where;
    std::size_t length;
    int exit;
    std::string shown;
  } cases[] = {
      {"empty", 0, 100, ""},
      {"inside the header", 1, 100, ""},
      {"one byte short of the header", LibraryEntrySize - 1, 100, ""},
      {"right after the header", LibraryEntrySize, 100, ""},
      {"inside the first member record", LibraryEntrySize + 41, 100, ""},
      {"one byte short of the table", data - 1, 100, ""},
      // An empty board program has no locator to read.
      {"right after the table", data, 100, ""},
      {"inside the board program", data + 10000, 65,
       " Sorry, unable to install user information into KX! (15)"},
      {"right after the board program", data + board, 0, " This completes the setup process."},
      {"inside the second member", data + board + 40, 0, " This completes the setup process."},
      {"one byte short of the end", whole.size() - 1, 0, " This completes the setup process."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    FaultMachine m;
    m.DemoPackage();
    WriteFile(m.work + "/ZUMEK.LBR", whole.substr(0, k.length));
    m.RunHost(Install, "AX", false);
    ExpectEnd(m, k.exit, k.where);
    if (!k.shown.empty()) {
      EXPECT_TRUE(m.Shows(k.shown)) << "not seen: " << k.shown;
    }
    if (k.length < data) {
      EXPECT_TRUE(FilesBelow(m.out).empty());
      continue;
    }
    // Each member as far as the data went.
    std::size_t at = data;
    for (const LibraryMember& mem : members) {
      std::size_t have = k.length > at ? std::min(mem.data.size(), k.length - at) : 0;
      std::string got = ReadFile(m.Out("ZUMK/" + mem.HostName()));
      if (mem.name == "KX.EXE" && have == mem.data.size()) {
        EXPECT_EQ(got.size(), have);  // stamped in place
      } else {
        EXPECT_EQ(got, mem.data.substr(0, have)) << mem.name;
      }
      at += mem.data.size();
    }
    std::set<std::string> left = FilesBelow(m.out);
    for (const std::string& f : left) {
      EXPECT_EQ(f.find(".kx"), std::string::npos) << f;
      EXPECT_NE(f, "ZUMK/KXDRIVE.TBL");
    }
    for (const std::string& f : FilesBelow(m.work)) {
      EXPECT_TRUE(kxtest::IsDemoPackageFile(f)) << f;
    }
  }
}
