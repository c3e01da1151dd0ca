// The option runs (--install, --build-table, --protocols) against the key scripts that type
// the same answers: the same files and the same final screen; and each refusal.
#include <gtest/gtest.h>
#include <zip.h>

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "tests/support/machine.h"

using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::Snapshot;

namespace {

// Every file below a host directory, by its path from there, with its bytes.
void Walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path + "/"] = "";
      Walk(root, path, out);
    } else {
      out[path] = ReadFile(root + "/" + path);
    }
  }
  closedir(d);
}

// An archive by its members and their bytes: the members' times are those of the run.
std::string ZipMembers(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (za == nullptr) return "unreadable";
  std::string out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    auto at = static_cast<zip_uint64_t>(i);
    out += zip_get_name(za, at, 0);
    out += ':';
    zip_file_t* f = zip_fopen_index(za, at, 0);
    char buf[65536];
    zip_int64_t n;
    while (f != nullptr && (n = zip_fread(f, buf, sizeof buf)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
    if (f != nullptr) zip_fclose(f);
    out += '\n';
  }
  int len = 0;
  const char* comment = zip_get_archive_comment(za, &len, ZIP_FL_ENC_RAW);
  if (comment != nullptr) out.append(comment, static_cast<std::size_t>(len));
  zip_discard(za);
  return out;
}

// What a run leaves on the drives, for comparing two runs: the demo board's log names the
// host directory it ran in, and the archive is compared by its members.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  Walk(root, "", files);
  for (auto& [path, bytes] : files) {
    if (path.size() > 4 && path.substr(path.size() - 4) == ".ZIP") bytes = ZipMembers(root + "/" + path);
    if (path.find("KXRUN.LOG") != std::string::npos) bytes = "(the board's log)";
  }
  return files;
}

bool SameScreen(const Snapshot& a, const Snapshot& b) {
  return a.text == b.text && a.attr == b.attr && a.cursorCol == b.cursorCol && a.cursorRow == b.cursorRow &&
         a.cursorVisible == b.cursorVisible;
}

// The scratch machine with C:\FILES\AREA1 beside the work directory (and in it the demo
// package, when asked); option runs have no key script of their own.
struct Machine : kxtest::Machine {
  explicit Machine(bool package = true) {
    kxtest::MakeDir(c + "/FILES/AREA1");
    if (package) DemoPackage();
  }
  const kxtest::RunResult& Options(const std::vector<std::string>& args, const std::string& cwd = {}) {
    return Run(args, "", cwd, {{"KXSETUP_KEYS", std::nullopt}});
  }
  std::map<std::string, std::string> Drive(const std::string& letter) const {
    return Files(root + "/" + letter);
  }
  Snapshot Final() const { return kxtest::ReadSnapshot(snapshots + "/final.json"); }
};

// Runs the options on one machine and the key script on another made the same way; both must
// end alike, leave the same files and the same final screen. The files of the option run.
std::map<std::string, std::string> ExpectTwins(const std::vector<std::string>& options,
                                               const std::string& keys, const std::string& arg,
                                               const std::function<void(Machine&)>& prepare = {}) {
  Machine byOptions, byKeys;
  if (prepare) {
    prepare(byOptions);
    prepare(byKeys);
  }
  kxtest::RunResult a = byOptions.Options(options);
  kxtest::RunResult b = byKeys.Run({arg}, keys);
  EXPECT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(b.exitCode, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  for (const char* drive : {"c", "d"}) {
    auto fa = byOptions.Drive(drive), fb = byKeys.Drive(drive);
    EXPECT_EQ(fa.size(), fb.size()) << drive;
    for (const auto& [path, bytes] : fb) {
      auto it = fa.find(path);
      if (it == fa.end()) {
        ADD_FAILURE() << "only the key script's run has " << drive << "/" << path;
        continue;
      }
      EXPECT_TRUE(it->second == bytes) << drive << "/" << path;
    }
  }
  EXPECT_TRUE(SameScreen(byOptions.Final(), byKeys.Final()));
  std::map<std::string, std::string> files;
  for (const char* drive : {"c", "d"}) {
    for (auto& [path, bytes] : byOptions.Drive(drive)) files[std::string(drive) + "/" + path] = bytes;
  }
  return files;
}

std::string Lines(const std::string& table, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n && at != std::string::npos; ++i) at = table.find("\r\n", at + 1);
  return table.substr(0, at);
}

std::string Table(const std::string& home) { return ReadFile(home + "/SUPP/KXDRIVE.TBL"); }

}  // namespace

TEST(OptionRuns, InstallIsItsKeyScript) {
  // The scan's own default upload path (D:\ZUMK\ULS) is taken back on its line and given to
  // DLS, which is also the detected download path.
  auto files = ExpectTwins({"--install", "--owner", "Jane Sysop", "--drive", "d", "--mark", "C:", "--mark",
                            "c:/files/area1/", "--upload", "D:\\ZUMK\\DLS", "--yes"},
                           "y \"Jane Sysop\" Enter d y Space m / \"AREA1\" Enter m / \"\\\\ULS\" Enter u / "
                           "\"\\\\DLS\" Enter u q y "
                           "Enter",
                           "AX");
  EXPECT_EQ(Lines(files["d/ZUMK/SUPP/KXDRIVE.TBL"], 5),
            "UL=D:\\ZUMK\\DLS\r\nDL=D:\\ZUMK\\DLS\r\n001=C:\r\n002=C:\\FILES\\AREA1\r\n003=");
  EXPECT_TRUE(files.count("d/ZUMK/ULS/ZUMK15.ZIP"));
  Machine m;
  ASSERT_EQ(
      m.Options({"--install", "--owner=Zo\xC3\xAB", "--drive=D:", "--mark", "C:\\FILES", "--yes"}).exitCode,
      0);
  std::string table = Table(m.Home());
  EXPECT_NE(table.find("UL=D:\\ZUMK\\ULS\r\nDL=D:\\ZUMK\\DLS\r\n001=C:\\FILES\r\n002=\r\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(m.Home("KX.EXE")).find(std::string("00000\x03Zo\x89") + std::string(17, ' ')),
            std::string::npos);
}

TEST(OptionRuns, BuildTableAndProtocolsAreTheirKeyScripts) {
  auto board = [](Machine& m) { kxtest::MakeDir(m.Work("SUPP")); };
  auto files =
      ExpectTwins({"--build-table", "--mark", "C:\\FILES\\AREA1", "--mark", "C:\\WORK", "--download",
                   "C:\\FILES", "--yes"},
                  "Enter / \"AREA1\" Enter m / \"WORK\" Enter m / \"FILES\" Enter d q y", "BX", board);
  std::string table = files["c/WORK/SUPP/KXDRIVE.TBL"];
  EXPECT_NE(table.find("DL=C:\\FILES\r\n"), std::string::npos) << table;
  EXPECT_NE(table.find("=C:\\FILES\\AREA1\r\n"), std::string::npos) << table;
  EXPECT_NE(table.find("=C:\\WORK\r\n"), std::string::npos) << table;
  EXPECT_NE(table.find("003=\r\n"), std::string::npos) << table;
  // No marks: no question, so no --yes needed.
  ExpectTwins({"--build-table", "--upload", "C:\\WORK"}, "Enter / \"WORK\" Enter u q", "BX", board);
  ExpectTwins({"--protocols"}, "", "CX", board);
}

TEST(OptionRuns, WithoutYesNothingIsDone) {
  Machine m;
  auto before = m.Drive("c");
  kxtest::RunResult r =
      m.Options({"--install", "--owner", "Jane Sysop", "--drive", "d", "--mark", "C:\\FILES"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("KXSETUP_KEYS='y \"Jane Sysop\" Enter D y Space q y Enter' kxsetup AX"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("C:\\FILES"), std::string::npos);
  EXPECT_EQ(m.Drive("c"), before);
  EXPECT_TRUE(m.Drive("d").empty());
  EXPECT_FALSE(PathExists(m.snapshots));
}

TEST(OptionRuns, BadValuesAreRefusedBeforeAnythingIsWritten) {
  std::vector<std::string> many = {"--build-table", "--yes"};
  for (int i = 1; i <= 121; ++i) many.insert(many.end(), {"--mark", "C:\\D" + std::to_string(i)});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--install", "--owner", "", "--drive", "d", "--yes"}, "the name is empty"},
      {{"--install", "--owner", std::string(21, 'x'), "--drive", "d", "--yes"}, "longer than 20 characters"},
      {{"--install", "--owner", "Jane", "--drive", "q", "--yes"}, "drive Q: is not mounted"},
      {{"--install", "--owner", "Jane", "--drive", "dd", "--yes"}, "not a drive letter"},
      {{"--install", "--owner", "Jane", "--yes"}, "--install needs --owner NAME and --drive L"},
      {{"--install", "--owner", "Line\x1b", "--drive", "d", "--yes"}, "control character"},
      {{"--protocols", "--mark", "C:\\FILES"}, "go with --build-table or --install"},
      {{"--mark", "C:\\FILES"}, "go with --build-table or --install"},
      {{"--owner", "Jane", "--protocols"}, "--owner and --drive go with --install"},
      {many, "more than 120 --mark paths"},
      {{"--build-table", "--mark", "Q:\\FILES", "--yes"}, "drive Q: is not mounted"},
      {{"--build-table", "--mark", "FILES", "--yes"}, "not a DOS path with a drive letter"},
      {{"--build-table", "--upload", "C:\\LONGER.NAMES", "--yes"}, "is not a DOS name"},
      {{"--build-table", "--protocols"}, "cannot be given together"},
      {{"--build-table", "BX"}, "takes no argument of the menu"},
      {{"--install", "--owner"}, "--owner needs a value"},
  };
  for (const Case& k : cases) {
    Machine m;
    auto before = m.Drive("c");
    kxtest::RunResult r = m.Options(k.args);
    EXPECT_EQ(r.exitCode, 64) << k.message;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(m.Drive("c"), before) << k.message;
    EXPECT_TRUE(m.Drive("d").empty()) << k.message;
    EXPECT_FALSE(PathExists(m.snapshots)) << k.message;
  }
  Machine m;
  kxtest::RunResult r = m.Run({"--protocols"}, "c");
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_NE(r.err.find("KXSETUP_KEYS and KXSETUP_KEYFILE must not be set"), std::string::npos);
}

TEST(OptionRuns, APathTheScanDoesNotFindEndsTheRunWithoutATable) {
  Machine m(false);
  kxtest::MakeDir(m.Work("SUPP"));
  kxtest::WriteFile(m.Work("SUPP/KXDRIVE.TBL"), "the table of last week");
  // The directory exists but is no 8.3 name on the host, so DOS and the scan cannot see it.
  kxtest::MakeDir(m.c + "/FILES/area2-long");
  kxtest::RunResult r =
      m.Options({"--build-table", "--mark", "C:\\FILES\\AREA1", "--mark", "C:\\FILES\\AREA2", "--yes"});
  EXPECT_EQ(r.exitCode, 65);
  EXPECT_NE(
      r.err.find("C:\\FILES\\AREA2 is not among the directories the scan found; no drive table was written"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(m.Work("SUPP/KXDRIVE.TBL")), "the table of last week");
  EXPECT_FALSE(PathExists(m.Work("KXDRIVE.TBL")));  // the scan's work file is gone too
  EXPECT_NE(m.Final().Row(24).find("Not found by the scan: C:\\FILES\\AREA2"), std::string::npos);

  // An install over a board that has run builds no table: the marks were not used.
  Machine board;
  ASSERT_EQ(board.Options({"--install", "--owner", "Jane", "--drive", "d", "--yes"}).exitCode, 0);
  kxtest::WriteFile(board.Home("SUPP/KRAVIX!.DAT"), "run");
  std::string table = Table(board.Home());
  r = board.Options({"--install", "--owner", "Jane", "--drive", "d", "--mark", "C:\\FILES", "--yes"});
  EXPECT_EQ(r.exitCode, 65);
  EXPECT_NE(r.err.find("no drive table was built"), std::string::npos) << r.err;
  EXPECT_EQ(Table(board.Home()), table);
}
