// Running child programs: arguments, working directory, drives, exit codes, refusals.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dos/dos_drives.h"
#include "platform/host/host_programs.h"
#include "platform/runtime/program_exec.h"
#include "tests/unit/platform/dos/dos_fixture.h"

using kxtest::MakeDir;
using kxtest::PathExists;
using kxtest::ReadFile;
using kxtest::WriteFile;

namespace {

// chmod gives the exact mode whatever the umask. A failed assertion here leaves only this helper,
// and the calling test goes on.
void WriteScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  WriteFile(path, "#!/bin/sh\n" + body);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

}  // namespace

TEST_F(DosTest, ChildGetsArgumentsWorkingDirectoryAndDrives) {
  MakeDir(Host("work"));
  std::string out = tmp / "out.txt";
  // The script reports its argument count, each argument in brackets, its resolved working
  // directory and the drive setting. Exit code 7 can be mistaken neither for success nor for the
  // -1 that code starts with.
  WriteScript(Host("run.sh"),
              "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; pwd -P;"
              " echo \"$KXSETUP_DRIVES\"; } > " +
                  out + "\nexit 7\n");
  ASSERT_EQ(DosChDir("WORK"), 0);
  int code = -1;
  // The argument text is split at spaces and tabs, and blanks at either end add no empty argument:
  // three remain. RUN.SH finds run.sh, as DOS names ignore case.
  ASSERT_EQ(ExecProgram("C:\\RUN.SH", " C  second\tthird ", code), 0);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ReadFile(out), "3\n[C]\n[second]\n[third]\n" + Host("work") + "\nC=" + root + "\n");

  // The program is found relative to WORK, one level up, yet the child still runs in WORK. An
  // empty argument text gives no arguments.
  ASSERT_EQ(ExecProgram("..\\run.sh", "", code), 0);
  EXPECT_EQ(ReadFile(out), "0\n" + Host("work") + "\nC=" + root + "\n");
}

TEST_F(DosTest, HostPathsAndExitStatus) {
  int code = -1;
  // The return value says whether the program could be run, and code holds the child's own result,
  // so /bin/false returns 0 with code 1.
  ASSERT_EQ(ExecProgram("/bin/true", "", code), 0);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(ExecProgram("/bin/false", "", code), 0);
  EXPECT_EQ(code, 1);
  WriteScript(Host("die.sh"), "kill -TERM $$\n");
  ASSERT_EQ(ExecProgram("DIE.SH", "", code), 0);
  // A child ended by a signal reports 128 plus the signal's number, and SIGTERM is 15.
  EXPECT_EQ(code, 128 + 15);
  // A missing directory and a missing file in a directory that exists are different errors.
  EXPECT_EQ(ExecProgram("/no/such/program", "", code), DosErrPathNotFound);
  EXPECT_EQ(ExecProgram("/bin/no-such-program", "", code), DosErrFileNotFound);
  EXPECT_EQ(ExecProgram("MISSING.EXE", "", code), DosErrFileNotFound);
  EXPECT_EQ(ExecProgram("Q:\\KX.EXE", "", code), DosErrInvalidDrive);
}

TEST_F(DosTest, WhatIsNotAHostProgramIsNotStarted) {
  std::string marker = tmp / "ran";
  std::string body = "touch " + marker + "\n";
  WriteScript(Host("plain.sh"), body, 0644);
  WriteFile(Host("prog.com"), "\xB4\x4C\xCD\x21");  // a DOS .COM image: no header, an execute bit
  ASSERT_EQ(chmod(Host("prog.com").c_str(), 0755), 0);
  WriteFile(Host("kx.exe"), "MZ\x90\0rest of a DOS program");
  ASSERT_EQ(chmod(Host("kx.exe").c_str(), 0755), 0);
  WriteFile(Host("noshe.bin"), "touch " + marker + "\n");  // no #! line: the host refuses it
  ASSERT_EQ(chmod(Host("noshe.bin").c_str(), 0755), 0);
  for (const char* name : {"plain.sh", "prog.com", "kx.exe"})
    EXPECT_FALSE(IsHostExecutable(Host(name))) << name;
  for (const char* name : {"PLAIN.SH", "PROG.COM", "KX.EXE", "NOSHE.BIN"}) {
    int code = -1;
    EXPECT_EQ(ExecProgram(name, "", code), DosErrBadFormat) << name;
  }
  // plain.sh and noshe.bin would create the marker if a shell were tried as a fallback.
  EXPECT_FALSE(PathExists(marker));
}

TEST_F(DosTest, AHostProgramUnderAComNameIsAHostProgram) {
  std::string marker = tmp / "ran";
  WriteScript(Host("tool.com"), "touch " + marker + "\n");
  EXPECT_TRUE(IsHostExecutable(Host("tool.com")));
  // 64 bytes is the size of a 64-bit ELF header. The copy is only examined and never started, so
  // the rest is not needed.
  WriteFile(Host("copy.com"), ReadFile("/proc/self/exe").substr(0, 64));  // an ELF header
  ASSERT_EQ(chmod(Host("copy.com").c_str(), 0755), 0);
  EXPECT_TRUE(IsHostExecutable(Host("copy.com")));
  int code = -1;
  EXPECT_EQ(ExecProgram("TOOL.COM", "", code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(PathExists(marker));
}

TEST_F(DosTest, RedirectedChildReadsAndWritesTheGivenFiles) {
  WriteScript(Host("copy.sh"), "tr a-z A-Z\n");
  WriteFile(tmp / "in.txt", "shout\n");
  int in = open((tmp / "in.txt").c_str(), O_RDONLY);
  int out = open((tmp / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  int code = -1;
  // The two descriptors serve as the child's standard input and output, and the test closes them
  // itself afterwards.
  EXPECT_EQ(ExecProgramRedirected("COPY.SH", "", in, out, code), 0);
  close(in);
  close(out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(tmp / "out.txt"), "SHOUT\n");
}

// A child works in the current directory. One that the host cannot look at any more (removed
// under us) is no reason to start it in the drive's root: nothing starts, and the lookup's
// error comes back; ExecFind says so before anything runs.
TEST_F(DosTest, NoChildWhereTheCurrentDirectoryIsGone) {
  std::string out = tmp / "where";
  WriteScript(tmp / "pwd.sh", "pwd -P > " + out + "\n");
  MakeDir(Host("gone"));
  ASSERT_EQ(DosChDir("GONE"), 0);
  // Removed behind the DOS layer's back, so its current directory still names GONE.
  ASSERT_EQ(rmdir(Host("gone").c_str()), 0);
  int code = -1;
  // The script exists and is given by its host path, so this error can only come from the working
  // directory.
  EXPECT_EQ(ExecProgram(tmp / "pwd.sh", "", code), DosErrPathNotFound);
  EXPECT_FALSE(PathExists(out));
  ExecTarget target;
  EXPECT_EQ(ExecFind(tmp / "pwd.sh", target), DosErrPathNotFound);
  // Once the directory is back under its name, the lookup succeeds without another DosChDir.
  // ExecFind puts the directory in the target, and ExecFound starts the child there.
  MakeDir(Host("gone"));
  ASSERT_EQ(ExecFind(tmp / "pwd.sh", target), 0);
  EXPECT_EQ(target.workDir, Host("gone"));
  ASSERT_EQ(ExecFound(target, "", code), 0);
  EXPECT_EQ(ReadFile(out), Host("gone") + "\n");
}
