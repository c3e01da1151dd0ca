// The bundled archiver from outside, checked with python3's zipfile and Info-ZIP's unzip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "platform/runtime/exit_codes.h"
#include "tests/support/machine.h"
#include "tests/support/support.h"
#include "tests/support/unprivileged.h"

using kxtest::ListDir;
using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

// Lists an archive: one line per entry, then its comment in hex and the verdict of testzip.
// Arguments after the archive are NAME=FILE pairs whose bytes an entry must hold.
constexpr const char* Lister = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
want = dict(a.split('=', 1) for a in sys.argv[2:])
for i in z.infolist():
    data = z.read(i)
    same = 'unchecked' if i.filename not in want else ('same' if open(want[i.filename], 'rb').read() == data else 'differs')
    print('%s method=%d date=%s system=%d attr=%#x extra=%s data=%s' % (i.filename, i.compress_type,
          '-'.join(map(str, i.date_time)), i.create_system, i.external_attr, i.extra.hex(), same))
print('comment=' + z.comment.hex())
print('test=' + ('ok' if z.testzip() is None else 'bad'))
)";

// Seven lines ended by CR LF, with code page 437 art and ANSI colours, as BBS comments are.
const std::string Comment =
    "\r\n\r\n \x1b[1;33m\xdb\xdb\xb2\xb1\xb0 Pass this package along! \xb0\xb1\xb2\xdb\xdb\x1b[0m\r\n"
    " \xc9\xcd\xcd\xbb Free comm package, 19 protocols \x9b\xe1\xf8\r\n"
    " \x1b[44;37mFile finder, cut and paste buffers\x1b[0m\r\n"
    " 50 line colour VGA mode only.\r\n\r\n";

std::string Hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// Text that deflates well but not to nothing.
std::string Compressible(std::size_t n, unsigned seed) {
  std::string s;
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "member " + std::to_string((x >> 16) % 500) + " of the package\r\n";
  }
  s.resize(n);
  return s;
}

// Drives C (C:\WORK) and D with the upload directory D:\ZUMK\ULS; host tools from the system's
// directories only.
struct PkzipMachine : kxtest::Machine {
  std::string uls = d + "/ZUMK/ULS";
  PkzipMachine() {
    MakeDir(uls);
    env["PATH"] = "/usr/bin:/bin";
  }
  kxtest::RunResult Pkzip(const std::vector<std::string>& args, const std::string& input = {}) const {
    return Bundled("pkzip", args, input);
  }
  // The installation's files as the install sequence leaves them before the archive step.
  void InstallerFiles() {
    WriteFile(uls + "/ZUMEK.LBR", Compressible(300000, 1) + kxtest::Noise(50000, 2));
    WriteFile(work + "/KXSETUP.EXE", "MZ" + kxtest::Noise(40000, 3) + Compressible(40000, 4));
    WriteFile(work + "/KXSETUP.DOC", Compressible(20000, 5));
    WriteFile(work + "/FILE_ID.DIZ", "Kravix! Zumek v1.5\r\n");
    WriteFile(work + "/CMT.@@@", Comment);
    kxtest::SetLocalFileTime(uls + "/ZUMEK.LBR", 2026, 3, 1, 12, 0, 0);
    kxtest::SetLocalFileTime(work + "/KXSETUP.EXE", 1995, 7, 14, 15, 26, 4);
    kxtest::SetLocalFileTime(work + "/KXSETUP.DOC", 1995, 7, 14, 15, 30, 0);
    kxtest::SetLocalFileTime(work + "/FILE_ID.DIZ", 2003, 2, 28, 23, 59, 58);
  }
  void RunTheInstallersLines() {
    for (const char* line : {"PKZIP /m D:\\ZUMK\\ULS\\ZUMK15.ZIP D:\\ZUMK\\ULS\\ZUMEK.LBR > nul",
                             "PKZIP D:\\ZUMK\\ULS\\ZUMK15.ZIP KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ > nul",
                             "PKZIP /z D:\\ZUMK\\ULS\\ZUMK15.ZIP < CMT.@@@ > nul"}) {
      auto r = Command(line);
      ASSERT_EQ(r.exitCode, 0) << line << "\n" << r.out << r.err;
      EXPECT_EQ(r.out, "") << line;
    }
  }
};

// Runs a host tool by name (python3 and unzip are what these checks are made with).
kxtest::RunResult HostTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = kxtest::Run(argv, {});
  if (r.exitCode == 127) ADD_FAILURE() << "the checks need " << args[0] << " on this host";
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

std::vector<std::string> List(PkzipMachine& m, const std::string& archive,
                              const std::vector<std::string>& want = {}) {
  WriteFile(m.t / "lister.py", Lister);
  std::vector<std::string> args = {"python3", m.t / "lister.py", archive};
  args.insert(args.end(), want.begin(), want.end());
  auto r = HostTool(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Lines(r.out);
}

std::string Entry(const std::string& name, const std::string& date, const std::string& data = "same") {
  return name + " method=8 date=" + date + " system=0 attr=0x20 extra= data=" + data;
}

}  // namespace

TEST(Pkzip, TheInstallersThreeLinesBuildTheArchive) {
  PkzipMachine m;
  m.InstallerFiles();
  std::string library = ReadFile(m.uls + "/ZUMEK.LBR");
  WriteFile(m.t / "library.copy", library);
  m.RunTheInstallersLines();

  // /m moved the library; the comment file is the installer's to delete.
  EXPECT_EQ(ListDir(m.uls), (std::vector<std::string>{"ZUMK15.ZIP"}));
  EXPECT_TRUE(PathExists(m.work + "/CMT.@@@"));
  std::string zip = m.uls + "/ZUMK15.ZIP";
  EXPECT_EQ(List(m, zip,
                 {"ZUMEK.LBR=" + (m.t / "library.copy"), "KXSETUP.EXE=" + m.work + "/KXSETUP.EXE",
                  "KXSETUP.DOC=" + m.work + "/KXSETUP.DOC", "FILE_ID.DIZ=" + m.work + "/FILE_ID.DIZ"}),
            (std::vector<std::string>{
                Entry("ZUMEK.LBR", "2026-3-1-12-0-0"), Entry("KXSETUP.EXE", "1995-7-14-15-26-4"),
                Entry("KXSETUP.DOC", "1995-7-14-15-30-0"), Entry("FILE_ID.DIZ", "2003-2-28-23-59-58"),
                "comment=" + Hex(Comment), "test=ok"}));

  auto t = HostTool({"unzip", "-t", zip});
  EXPECT_EQ(t.exitCode, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
  auto z = HostTool({"unzip", "-z", zip});
  EXPECT_EQ(z.exitCode, 0);
  EXPECT_NE(z.out.find(" Pass this package along! "), std::string::npos) << z.out;
  EXPECT_NE(z.out.find(" 50 line colour VGA mode only."), std::string::npos) << z.out;
}

TEST(Pkzip, ASecondInstallAddsToTheArchiveAndReplacesItsMembers) {
  PkzipMachine m;
  m.InstallerFiles();
  m.RunTheInstallersLines();
  WriteFile(m.uls + "/ZUMEK.LBR", "the second library");
  WriteFile(m.work + "/KXSETUP.DOC", "the second documentation");
  kxtest::SetLocalFileTime(m.uls + "/ZUMEK.LBR", 2026, 3, 2, 8, 0, 0);
  kxtest::SetLocalFileTime(m.work + "/KXSETUP.DOC", 1996, 1, 1, 0, 0, 0);
  WriteFile(m.t / "second.lbr", "the second library");

  for (const char* line : {"PKZIP /m D:\\ZUMK\\ULS\\ZUMK15.ZIP D:\\ZUMK\\ULS\\ZUMEK.LBR > nul",
                           "PKZIP D:\\ZUMK\\ULS\\ZUMK15.ZIP KXSETUP.EXE KXSETUP.DOC FILE_ID.DIZ > nul"}) {
    ASSERT_EQ(m.Command(line).exitCode, 0) << line;
  }
  // The comment of the first run stays until a /z replaces it.
  EXPECT_EQ(
      List(m, m.uls + "/ZUMK15.ZIP",
           {"ZUMEK.LBR=" + (m.t / "second.lbr"), "KXSETUP.DOC=" + m.work + "/KXSETUP.DOC"}),
      (std::vector<std::string>{
          Entry("ZUMEK.LBR", "2026-3-2-8-0-0"), Entry("KXSETUP.EXE", "1995-7-14-15-26-4", "unchecked"),
          Entry("KXSETUP.DOC", "1996-1-1-0-0-0"), Entry("FILE_ID.DIZ", "2003-2-28-23-59-58", "unchecked"),
          "comment=" + Hex(Comment), "test=ok"}));
}

TEST(Pkzip, ANameInAnotherCaseReplacesTheEntry) {
  PkzipMachine m;
  // Another archiver's entry, with an extended time stamp (1970) that must not survive.
  WriteFile(m.t / "make.py",
            "import zipfile, sys\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "i = zipfile.ZipInfo('a.txt', (2000, 1, 1, 0, 0, 0))\n"
            "i.extra = b'UT\\x05\\x00\\x01\\x00\\x00\\x00\\x00'\n"
            "z.writestr(i, 'old a')\n"
            "z.writestr(zipfile.ZipInfo('keep.txt', (2001, 2, 3, 4, 5, 6)), 'kept')\n"
            "z.close()\n");
  ASSERT_EQ(HostTool({"python3", m.t / "make.py", m.d + "/OLD.ZIP"}).exitCode, 0);
  WriteFile(m.work + "/a.txt", "new a");
  kxtest::SetLocalFileTime(m.work + "/a.txt", 2020, 5, 6, 7, 8, 10);

  auto r = m.Pkzip({"D:\\old.zip", "A.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  auto lines = List(m, m.d + "/OLD.ZIP", {"A.TXT=" + m.work + "/a.txt"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 34), "keep.txt method=0 date=2001-2-3-4-");
  EXPECT_EQ(lines[1], Entry("A.TXT", "2020-5-6-7-8-10"));
}

TEST(Pkzip, MoveDeletesNothingWhenTheArchiveCannotBeWritten) {
  PkzipMachine m;
  WriteFile(m.d + "/SMALL.TXT", "small");
  ASSERT_EQ(m.Pkzip({"D:\\X.ZIP", "D:\\SMALL.TXT"}).exitCode, 0);
  std::string before = ReadFile(m.d + "/X.ZIP");
  WriteFile(m.d + "/BIG.BIN", kxtest::Noise(300000, 9));

  // A file size limit makes the write fail half-way (SIGXFSZ ignored: the write just fails).
  std::vector<std::string> argv = {"/bin/sh",
                                   "-c",
                                   "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                                   kxtest::LibexecDir() + "/pkzip",
                                   "-M",
                                   "D:\\X.ZIP",
                                   "D:\\BIG.BIN"};
  auto r = kxtest::Run(argv, m.env, m.work);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("Error"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(m.d + "/X.ZIP"), before);
  EXPECT_TRUE(PathExists(m.d + "/BIG.BIN"));
  EXPECT_EQ(ListDir(m.d), (std::vector<std::string>{"BIG.BIN", "SMALL.TXT", "X.ZIP", "ZUMK"}));

  r = m.Pkzip({"-m", "D:\\X.ZIP", "D:\\BIG.BIN"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ListDir(m.d), (std::vector<std::string>{"SMALL.TXT", "X.ZIP", "ZUMK"}));
}

// A file under 4 GiB when pkzip opened it and past 4 GiB when read (sparse here, and shown
// small to fstat by a preloaded shim) cannot go into the entry begun for it: the message names
// the file and why, and nothing changes.
TEST(Pkzip, AFileThatGrowsPast4GiBWhileReadIsNamed) {
  PkzipMachine m;
  WriteFile(m.d + "/SMALL.TXT", "small");
  ASSERT_EQ(m.Pkzip({"D:\\X.ZIP", "D:\\SMALL.TXT"}).exitCode, 0);
  std::string before = ReadFile(m.d + "/X.ZIP");
  WriteFile(m.d + "/GROWN.DAT", "");
  ASSERT_EQ(truncate((m.d + "/GROWN.DAT").c_str(), (off_t{4} << 30) + (1 << 20)), 0);
  kxtest::Env env = m.env;
  env["KX_SMALL_FSTAT"] = "/GROWN.DAT";
  env = kxtest::Preloading("small_fstat", env);
  std::vector<std::string> argv = {kxtest::LibexecDir() + "/pkzip", "-m", "D:\\X.ZIP", "D:\\GROWN.DAT"};
  auto r = kxtest::Run(argv, env, m.work);
  EXPECT_EQ(r.exitCode, ExitZipUnusable) << r.out;
  EXPECT_NE(r.out.find("D:\\GROWN.DAT grew past 4 GiB while it was read"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Nothing was changed"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(m.d + "/X.ZIP"), before);
  EXPECT_EQ(ListDir(m.d), (std::vector<std::string>{"GROWN.DAT", "SMALL.TXT", "X.ZIP", "ZUMK"}));
}

// While libzip writes the new archive, its temporary (the work name and six characters more)
// is locked by pkzip, so that a sweep in another process, in another PID namespace too, leaves
// it alone.
TEST(Pkzip, LibzipsTemporaryIsLockedWhileItIsWritten) {
  PkzipMachine m;
  WriteFile(m.d + "/SMALL.TXT", "small");
  ASSERT_EQ(m.Pkzip({"D:\\X.ZIP", "D:\\SMALL.TXT"}).exitCode, 0);
  WriteFile(m.d + "/BIG.DAT", "");
  ASSERT_EQ(truncate((m.d + "/BIG.DAT").c_str(), off_t{768} << 20), 0);
  std::vector<std::string> env = kxtest::RunEnvironment(m.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string pkzip = kxtest::LibexecDir() + "/pkzip", archive = "D:\\X.ZIP", member = "D:\\BIG.DAT";
  char* argv[] = {pkzip.data(), archive.data(), member.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    if (chdir(m.work.c_str()) != 0) _exit(121);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  std::string prefix = ".kx" + std::to_string(pid) + ".zip.tmp.";
  std::string found;
  bool lockedWhenSeen = false;
  for (int i = 0; i < 20000 && found.empty(); ++i) {
    for (const std::string& name : kxtest::ListDir(m.d)) {
      if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
        // Seen before pkzip has locked it, or after: the second look decides.
        usleep(100000);
        int fd = open((m.d + "/" + name).c_str(), O_RDONLY);
        if (fd < 0) break;
        lockedWhenSeen = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        found = name;
        break;
      }
    }
    usleep(1000);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_FALSE(found.empty()) << "libzip's temporary was never seen";
  EXPECT_TRUE(lockedWhenSeen) << found << " was not locked";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Pkzip, AFileThatIsNoArchiveIsLeftAlone) {
  PkzipMachine m;
  WriteFile(m.d + "/NOTES.ZIP", "just some notes");
  WriteFile(m.d + "/A.TXT", "a");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"D:\\NOTES", "D:\\A.TXT"},
                                               std::vector<std::string>{"/z", "D:\\NOTES.ZIP"}}) {
    auto r = m.Pkzip(args, "comment");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("D:\\NOTES.ZIP"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(m.d + "/NOTES.ZIP"), "just some notes");
  }
}

// Wrong usage ends with the host's usage code, as kxsetup's and kxlbr's does, before any file
// is looked at; /? and --help are no error.
TEST(Pkzip, WrongUsageExits64AndWritesNothing) {
  PkzipMachine m;
  WriteFile(m.work + "/A.TXT", "a");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/m"},
        std::vector<std::string>{"/x", "OUT", "A.TXT"}, std::vector<std::string>{"-mq", "OUT", "A.TXT"}}) {
    auto r = m.Pkzip(args);
    std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.exitCode, 64) << shown;
    EXPECT_NE(r.out.find("Usage: pkzip"), std::string::npos) << shown << r.out;
    EXPECT_EQ(ListDir(m.work), std::vector<std::string>{"A.TXT"}) << shown;
  }
  for (const char* help : {"/?", "--help"}) {
    auto r = m.Pkzip({help});
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_NE(r.out.find("Usage: pkzip"), std::string::npos) << help;
  }
}

TEST(Pkzip, AMissingFileIsReportedAndTheOthersStored) {
  PkzipMachine m;
  m.InstallerFiles();
  auto r = m.Pkzip({"D:\\OUT", "KXSETUP.EXE", "KXSETUP.NOT", "FILE_ID.DIZ"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("KXSETUP.NOT"), std::string::npos) << r.out;
  auto lines = List(m, m.d + "/OUT.ZIP");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 12), "KXSETUP.EXE ");
  EXPECT_EQ(lines[1].substr(0, 12), "FILE_ID.DIZ ");

  r = m.Pkzip({"D:\\NONE.ZIP", "NOTHING.*"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(PathExists(m.d + "/NONE.ZIP"));
}

TEST(Pkzip, WildcardsStoreNamesWithoutDirectoryAndNotTheArchive) {
  PkzipMachine m;
  MakeDir(m.work + "/SUB");
  WriteFile(m.work + "/SUB/one.txt", "1");
  WriteFile(m.work + "/SUB/TWO.TXT", "2");
  WriteFile(m.work + "/SUB/a-long-host-name.txt", "invisible to DOS");
  ASSERT_EQ(m.Pkzip({"SUB\\ALL.ZIP", "C:\\WORK\\SUB\\*.*"}).exitCode, 0);
  ASSERT_EQ(m.Pkzip({"SUB\\ALL.ZIP", "SUB\\*.*"}).exitCode, 0);
  std::vector<std::string> names;
  for (const std::string& l : List(m, m.work + "/SUB/ALL.ZIP")) names.push_back(l.substr(0, l.find(' ')));
  std::sort(names.begin(), names.end() - 2);
  EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "TWO.TXT", "comment=", "test=ok"}));
}

TEST(Pkzip, TheCommentEndsAtCtrlZAndKeepsEveryByte) {
  PkzipMachine m;
  WriteFile(m.d + "/A.TXT", "a");
  ASSERT_EQ(m.Pkzip({"D:\\C.ZIP", "D:\\A.TXT"}).exitCode, 0);
  std::string bytes = std::string("\x00\x01\xff\x1b[5m \xdb\r\n", 11);

  auto r = m.Pkzip({"/Z", "D:\\C.ZIP"}, bytes + "\x1a" + "not this");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(List(m, m.d + "/C.ZIP").at(1), "comment=" + Hex(bytes));
  // Another comment replaces it; no comment at all removes it.
  for (std::string next : {"a PK look-alike", "short", ""}) {
    ASSERT_EQ(m.Pkzip({"-z", "D:\\C.ZIP"}, next).exitCode, 0) << next;
    EXPECT_EQ(HostTool({"unzip", "-tq", m.d + "/C.ZIP"}).exitCode, 0) << next;
    if (next == "short") {
      EXPECT_EQ(List(m, m.d + "/C.ZIP").at(1), "comment=" + Hex(next));
    }
  }
  EXPECT_EQ(List(m, m.d + "/C.ZIP").at(1), "comment=");

  r = m.Pkzip({"/z", "D:\\MISSING.ZIP"}, "x");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(PathExists(m.d + "/MISSING.ZIP"));
}

// A comment holding the signature of the record it ends (an empty archive's record, here)
// would make readers take the archive as ending inside it: refused, with files or without,
// and nothing changes.
TEST(Pkzip, ACommentHoldingTheEndRecordsSignatureIsRefused) {
  PkzipMachine m;
  WriteFile(m.d + "/A.TXT", "a");
  WriteFile(m.d + "/B.TXT", "b");
  ASSERT_EQ(m.Pkzip({"D:\\C.ZIP", "D:\\A.TXT"}).exitCode, 0);
  std::string before = ReadFile(m.d + "/C.ZIP");
  std::string forged = std::string("art PK\x05\x06", 8) + std::string(18, '\0');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-z", "D:\\C.ZIP"}, {"-z", "-m", "D:\\C.ZIP", "D:\\B.TXT"}}) {
    auto r = m.Pkzip(args, forged);
    EXPECT_EQ(r.exitCode, ExitZipUnusable) << r.out;
    EXPECT_NE(r.out.find("signature"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nothing was changed"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(m.d + "/C.ZIP"), before);
    EXPECT_TRUE(PathExists(m.d + "/B.TXT"));
  }
  EXPECT_EQ(List(m, m.d + "/C.ZIP").at(0).substr(0, 5), "A.TXT");
}

// What the host fails to give is no file not found and no comment's end: a comment whose read
// fails (standard input a directory) and a source found but not to be read (no permission,
// as another user) end pkzip with an error and change nothing.
TEST(Pkzip, HostFailuresChangeNothing) {
  PkzipMachine m;
  WriteFile(m.Work("A.TXT"), "first text\r\n");
  ASSERT_EQ(m.Pkzip({"D:\\ZUMK\\ULS\\T.ZIP", "A.TXT"}).exitCode, 0);
  std::string before = ReadFile(m.uls + "/T.ZIP");

  kxtest::RunResult read = kxtest::Run({"/bin/sh", "-c", "exec \"$0\" /z D:\\\\ZUMK\\\\ULS\\\\T.ZIP < \"$1\"",
                                        kxtest::LibexecDir() + "/pkzip", m.work},
                                       {{"KXSETUP_DRIVES", "C=" + m.c + ";D=" + m.d}}, m.work);
  EXPECT_EQ(read.exitCode, ExitZipUnusable) << read.out;
  EXPECT_NE(read.out.find("Cannot read the comment"), std::string::npos) << read.out;
  EXPECT_EQ(ReadFile(m.uls + "/T.ZIP"), before);

  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "no setpriv to run as another user";
  for (const std::string& dir : {m.t.path, m.root, m.c, m.d, m.work, m.d + "/ZUMK", m.uls})
    chmod(dir.c_str(), 0777);
  chmod((m.uls + "/T.ZIP").c_str(), 0666);
  WriteFile(m.Work("SECRET.TXT"), "not for others");
  chmod(m.Work("SECRET.TXT").c_str(), 0);
  std::vector<std::string> argv = {kxtest::LibexecDir() + "/pkzip", "D:\\ZUMK\\ULS\\T.ZIP", "SECRET.TXT",
                                   "A.TXT"};
  if (geteuid() == 0) {
    argv[0] = kxtest::ProgramForNobody(argv[0]);
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  }
  kxtest::RunResult open = kxtest::Run(argv, {{"KXSETUP_DRIVES", "C=" + m.c + ";D=" + m.d}}, m.work);
  EXPECT_NE(open.exitCode, 0) << open.out;
  EXPECT_NE(open.out.find("SECRET.TXT"), std::string::npos) << open.out;
  EXPECT_EQ(ReadFile(m.uls + "/T.ZIP"), before);
  for (const std::string& name : ListDir(m.uls)) EXPECT_EQ(name.find(".kx"), std::string::npos) << name;
}
