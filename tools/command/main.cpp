// command: the DOS-style command interpreter. "command /C LINE" runs one command line on the
// DOS machine that KXSETUP_DRIVES describes and exits with its result.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/host/temporaries.h"
#include "platform/runtime/exit_codes.h"
#include "platform/runtime/program_exec.h"
#include "platform/runtime/tool_start.h"
#include "tools/command/command.h"
#include "tools/command/command_line.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view s) {
  std::string u;
  for (char c : s) u += Upper(c);
  return u;
}

// A redirection target opened through the drives; NUL becomes the host's null device.
struct Redirect {
  DosFile file;
  int fd = -1;
  int nullFd = -1;
};

int OpenRedirect(Redirect& r, const std::string& name, bool output, bool append) {
  int err = 0;
  if (!output) {
    err = DosOpen(r.file, name, DosAccess::Read);
  } else if (append) {
    err = DosOpen(r.file, name, DosAccess::Write);
    std::uint32_t size = 0;
    if (err == DosErrFileNotFound) {
      err = DosCreate(r.file, name);
    } else if (err == 0) {
      err = DosSeekEnd(r.file, size);
    }
  } else {
    err = DosCreate(r.file, name);
  }
  if (err != 0) return err;
  if (r.file.device) {
    r.nullFd = open("/dev/null", (output ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    r.fd = r.nullFd;
  } else {
    r.fd = r.file.fd;
  }
  return 0;
}

void CloseRedirect(Redirect& r) {
  if (r.nullFd >= 0) close(r.nullFd);
  if (r.file.IsOpen()) DosClose(r.file);
}

int RunLine(std::string_view text) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(text, line, error)) {
    SayLine(STDOUT_FILENO, error);
    return ExitFailed;
  }
  if (line.word.empty()) return ExitOk;

  Redirect in, out;
  if (!line.input.empty() && OpenRedirect(in, line.input, false, false) != 0) {
    SayLine(STDOUT_FILENO, "File not found - " + line.input);
    return ExitFailed;
  }
  if (!line.output.empty() && OpenRedirect(out, line.output, true, line.append) != 0) {
    CloseRedirect(in);
    SayLine(STDOUT_FILENO, "File creation error - " + line.output);
    return ExitFailed;
  }

  int result = ExitFailed;
  if (UpperText(line.word) == "COPY") {
    result = CopyCommand(line.tail, out.fd >= 0 ? out.fd : STDOUT_FILENO);
  } else {
    std::string program;
    int exitCode = 0;
    // The message goes to the console, as DOS shows it even when the output is redirected.
    if (!FindProgram(line.word, program) ||
        ExecProgramRedirected(program, line.tail, in.fd, out.fd, exitCode) != 0) {
      SayLine(STDOUT_FILENO, "Bad command or file name");
    } else {
      result = exitCode & 0xFF;
    }
  }
  CloseRedirect(out);
  CloseRedirect(in);
  return result;
}

void Usage() {
  std::fputs(
      "Usage: command [/C LINE]\n"
      "Runs one DOS command line (COPY, or a program found through the current\n"
      "directory, PATH and the bundled programs) and exits with its result.\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStartTool(argc, argv);
  // A COPY cut short by the terminal closing leaves the old file and no temporary.
  EndOnSignals();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string u = UpperText(arg);
    if (u == "/?" || u == "--HELP") {
      Usage();
      return ExitOk;
    }
    if (u.rfind("/C", 0) == 0) {
      std::string text = SwitchLine(std::vector<std::string>(argv, argv + argc), static_cast<std::size_t>(i));
      std::fflush(stdout);
      return RunLine(text);
    }
    // Other switches of the DOS interpreter (/E:, /P, ...) mean nothing here.
    if (arg.empty() || arg[0] != '/') {
      Usage();
      return ExitFailed;
    }
  }
  return ExitOk;
}
