// Real DOS programs under DOSBox: a small DOS program of our own, assembled here, started by
// kxsetup's board start and by the bundled command interpreter on the same drives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/machine.h"
#include "tests/support/support.h"

using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::TempDir;
using kxtest::WriteFile;

namespace {

// Writes its command tail (PSP 80h) to TAIL.TXT in the current directory; when standard input
// is a file rather than the console, copies it to standard output; ends with ERRORLEVEL 7.
const char* const ProgramSource = R"(org 100h
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc failed
        mov bx, ax
        mov ah, 40h
        xor ch, ch
        mov cl, [80h]
        mov dx, 81h
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4400h
        xor bx, bx
        int 21h
        test dl, 80h
        jnz done
copy:   mov ah, 3Fh
        xor bx, bx
        mov cx, 512
        mov dx, buffer
        int 21h
        jc done
        or ax, ax
        jz done
        mov cx, ax
        mov ah, 40h
        mov bx, 1
        mov dx, buffer
        int 21h
        jmp copy
done:   mov ax, 4C07h
        int 21h
failed: mov ax, 4C01h
        int 21h
name    db 'TAIL.TXT', 0
buffer:
)";

std::string Tool(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (!candidate.empty() && candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// DOSBox's environment for a run without a display.
kxtest::Env HeadlessEnv(const std::string& scratch, const std::string& home) {
  return {{"SDL_VIDEODRIVER", "dummy"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"KXSETUP_DOSEMU_HEADLESS", "1"},
          {"TMPDIR", scratch},
          {"HOME", home}};
}

// Empty when DOSBox starts without a display here; else why not.
std::string DosboxProblem() {
  static const std::string problem = [] {
    std::string dosbox = Tool("dosbox");
    if (dosbox.empty()) return std::string("dosbox is not installed (apt-get install dosbox)");
    TempDir t;
    MakeDir(t / "c");
    WriteFile(t / "probe.conf", "[autoexec]\nMOUNT C \"" + (t / "c") + "\"\nECHO ok>C:\\OK.TXT\nEXIT\n");
    kxtest::RunResult r =
        kxtest::Run({dosbox, "-conf", t / "probe.conf", "-exit"}, HeadlessEnv(t.path, t.path), {}, {}, 30);
    if (!PathExists(t / "c/OK.TXT")) {
      return "dosbox cannot start without a display (exit " + std::to_string(r.exitCode) + "): " + r.out +
             r.err;
    }
    return std::string();
  }();
  return problem;
}

// The program assembled into a file with the given mode; empty when nasm is missing or fails,
// else why.
std::string Assemble(const TempDir& t, const std::string& target, mode_t mode) {
  std::string nasm = Tool("nasm");
  if (nasm.empty()) return "nasm is not installed (apt-get install nasm)";
  WriteFile(t / "tail.asm", ProgramSource);
  kxtest::RunResult r = kxtest::Run({nasm, "-f", "bin", "-o", target, t / "tail.asm"}, {});
  if (r.exitCode != 0 || !PathExists(target)) return "nasm failed: " + r.out + r.err;
  chmod(target.c_str(), mode);
  return {};
}

// Drives C and D on host directories, a scratch directory for the emulator's files, a home.
struct EmulatorMachine : kxtest::Machine {
  std::string scratch = root + "/tmp", home = root + "/home";
  EmulatorMachine() {
    for (const std::string& dir : {scratch, home}) MakeDir(dir);
  }
  kxtest::Env Env(const std::string& emulator) const {
    kxtest::Env settings = HeadlessEnv(scratch, home);
    settings.insert(env.begin(), env.end());
    settings["KXSETUP_DOSEMU"] = emulator;
    return settings;
  }
};

#define SKIP_WITHOUT_EMULATOR()                                           \
  do {                                                                    \
    std::string why = DosboxProblem();                                    \
    if (!why.empty()) GTEST_SKIP() << "DOS programs not tested: " << why; \
  } while (0)

}  // namespace

TEST(DosEmulator, BoardStartRunsTheDosBoardInTheHomeDirectory) {
  SKIP_WITHOUT_EMULATOR();
  EmulatorMachine m;
  std::string home = m.d + "/ZUMK";
  MakeDir(home + "/SUPP");
  // A .COM image under the board's name, with the execute bit the DOS layer gives new programs:
  // the host refuses it, the emulator runs it.
  std::string problem = Assemble(m.t, home + "/KX.EXE", 0755);
  if (!problem.empty()) GTEST_SKIP() << problem;
  WriteFile(home + "/SUPP/KXDRIVE.TBL", "");

  // The drive table builder's help panel, then Q in the picker; the board starts after it.
  auto env = m.Env("dosbox");
  env["KXSETUP_KEYS"] = "Enter q";
  kxtest::RunResult r = kxtest::Run({kxtest::KxsetupBinary(), "BX"}, env, home);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(home + "/TAIL.TXT"), " C");
  EXPECT_NE(r.out.find("Thankyou for your support of my work"), std::string::npos) << r.out;
  EXPECT_TRUE(kxtest::ListDir(m.scratch).empty());
}

TEST(DosEmulator, CommandRunsADosPkzipWithItsRedirections) {
  SKIP_WITHOUT_EMULATOR();
  EmulatorMachine m;
  std::string work = m.c + "/WORK";
  MakeDir(work);
  MakeDir(m.d + "/TOOLS");
  MakeDir(m.d + "/OUT");
  std::string problem = Assemble(m.t, work + "/PKZIP.EXE", 0644);  // as copied from a DOS disk
  if (!problem.empty()) GTEST_SKIP() << problem;
  WriteFile(m.d + "/TOOLS/TAILS.COM", ReadFile(work + "/PKZIP.EXE"));
  const std::string comment = "\r\n \xDB\xB2 Kravix! \x1B[1;33mZumek\x1B[0m \xB2\xDB\r\n\x1A after the mark";
  WriteFile(work + "/CMT.@@@", comment);

  // Found in the work directory before the bundled archiver; blanks and '%' kept as typed.
  auto env = m.Env(Tool("dosbox"));
  kxtest::RunResult r = kxtest::Run({kxtest::LibexecDir() + "/command", "/C",
                                     "pkzip -z  D:\\ZUMK\\ZUMK15 100%.DIZ < CMT.@@@ > d:\\out\\log.txt"},
                                    env, work);
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(work + "/TAIL.TXT"), " -z  D:\\ZUMK\\ZUMK15 100%.DIZ");
  EXPECT_EQ(ReadFile(m.d + "/OUT/LOG.TXT"), comment);

  // Through a DOS directory on PATH, on another drive: it still runs in the current directory,
  // and its output is added to what the file held.
  env["PATH"] = "D:\\TOOLS;" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  WriteFile(work + "/MORE.TXT", "more\r\n");
  r = kxtest::Run({kxtest::LibexecDir() + "/command", "/C", "TAILS again >> D:\\OUT\\LOG.TXT < MORE.TXT"},
                  env, work);
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_EQ(ReadFile(work + "/TAIL.TXT"), " again");
  EXPECT_EQ(ReadFile(m.d + "/OUT/LOG.TXT"), comment + "more\r\n");
  EXPECT_TRUE(kxtest::ListDir(m.scratch).empty());
}

TEST(DosEmulator, WhatTheEmulatorDoesNotRunIsNotStarted) {
  EmulatorMachine m;
  std::string work = m.c + "/WORK";
  MakeDir(work);
  WriteFile(work + "/TAILS.COM", "\xB4\x4C\xCD\x21");      // mov ah,4Ch; int 21h
  WriteFile(work + "/HOST.EXE", "#!/bin/sh\necho ran\n");  // a host script without its execute bit
  // Stands in for an emulator that quits before the program has run.
  std::string fake = m.t / "fake-dosbox", log = m.t / "emulator.log";
  WriteFile(fake, "#!/bin/sh\necho \"$1\" >> " + log + "\n");
  chmod(fake.c_str(), 0755);
  struct Case {
    std::string emulator, line;
    bool emulatorStarted;
  } cases[] = {{"", "TAILS one", false},
               {"/no/such/emulator", "TAILS one", false},
               {fake, "tails one", true},
               {fake, "HOST one", false}};
  for (const Case& c : cases) {
    std::remove(log.c_str());
    kxtest::RunResult r =
        kxtest::Run({kxtest::LibexecDir() + "/command", "/C", c.line}, m.Env(c.emulator), work);
    EXPECT_EQ(r.exitCode, 1) << c.emulator << " " << c.line;
    EXPECT_EQ(r.out, "Bad command or file name\n") << c.emulator << " " << c.line;
    EXPECT_EQ(PathExists(log) ? ReadFile(log) : "", c.emulatorStarted ? "-conf\n" : "")
        << c.emulator << " " << c.line;
  }
  EXPECT_TRUE(kxtest::ListDir(m.scratch).empty());
}
