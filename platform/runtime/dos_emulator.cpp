// DOS programs under DOSBox, on the same DOS machine: every mounted drive under its letter,
// the current drive and directories, the command tail, and the standard input and output the
// caller gave, carried through files on a scratch drive of our own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/host_programs.h"
#include "platform/host/remove_tree.h"
#include "platform/runtime/child_process.h"
#include "platform/runtime/dos_emulator.h"

namespace {

// Names on the scratch drive (the emulator's configuration lives there too).
constexpr const char* ConfigName = "DOSBOX.CNF";
constexpr const char* BatchName = "KXRUN.BAT";
constexpr const char* InName = "KXIN.TMP";
constexpr const char* OutName = "KXOUT.TMP";
constexpr const char* ResultName = "KXRC.TMP";

std::string Setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The emulator KXSETUP_DOSEMU names: a path as given, a bare name along PATH. PATH may hold DOS
// directories (a drive letter first, ';' between) among the host ones; only host ones count.
std::string EmulatorPath() {
  std::string name = Setting("KXSETUP_DOSEMU");
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return Executable(name) ? name : std::string();
  std::string path = Setting("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(":;", start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir.append("/").append(name);
    if (Executable(candidate)) return candidate;
  }
  return {};
}

std::string UpperExtension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : DosUpperText(name.substr(dot));
}

// The part of a host path below a drive root; false when it lies outside.
bool Below(const std::string& root, const std::string& path, std::string& rest) {
  if (root == "/") {
    rest = path.substr(1);
    return path.size() > 1 && path[0] == '/';
  }
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/') {
    return false;
  }
  rest = path.substr(root.size() + 1);
  return true;
}

// "C:\BBS\KX.EXE" for a host file on a mounted drive, as long as DOS can name every component;
// empty otherwise.
std::string PathOnDrives(const std::string& hostPath) {
  std::vector<std::string> forms = {hostPath};
  char real[PATH_MAX];
  if (realpath(hostPath.c_str(), real)) forms.emplace_back(real);
  for (const std::string& form : forms) {
    int best = -1;
    std::string rest;
    for (int d = 0; d < 26; ++d) {
      std::string r;
      if (!DosMounted(d) || !Below(DosDrives[d].root, form, r)) continue;
      if (best < 0 || DosDrives[d].root.size() > DosDrives[best].root.size()) {
        best = d;
        rest = r;
      }
    }
    if (best < 0) continue;
    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":";
    bool named = true;
    for (const std::string& part : DosSplitPath(rest)) {
      std::string name = DosNameOfHost(part);
      if (name.empty()) named = false;
      dos += "\\" + name;
    }
    if (named) return dos;
  }
  return {};
}

// Batch text: '%' doubled; false for what a batch line cannot hold.
bool BatchText(const std::string& text, std::string& out) {
  out.clear();
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    out += c;
    if (c == '%') out += '%';
  }
  return true;
}

bool MountLine(char letter, const std::string& hostDir, std::string& line) {
  std::string dir;
  if (hostDir.find('"') != std::string::npos || !BatchText(hostDir, dir)) return false;
  line = std::string("MOUNT ") + letter + " \"" + dir + "\" > NUL";
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFileText(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  return close(fd) == 0 && ok;
}

// Copies from one descriptor to another until the end of the source.
bool Pump(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, std::string(buf, static_cast<std::size_t>(n)))) return false;
  }
}

bool CopyFromFd(int fd, const std::string& path) {
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  bool ok = Pump(fd, out);
  return close(out) == 0 && ok;
}

void CopyToFd(const std::string& path, int fd) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;  // the program wrote nothing
  Pump(in, fd);
  close(in);
}

// The program's ERRORLEVEL as the batch wrote it; false when it never got that far.
bool ReadResult(const std::string& path, int& code) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0 || buf[0] < '0' || buf[0] > '9') return false;
  code = std::atoi(buf);
  return true;
}

// A fresh host directory for one run, removed with what is in it.
struct Scratch {
  std::string dir;
  Scratch() {
    std::string base = Setting("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    std::string pattern = base + "/kxdosemu.XXXXXX";
    if (mkdtemp(pattern.data())) dir = pattern;
  }
  ~Scratch() {
    if (!dir.empty()) RemoveTree(dir);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const char* name) const { return dir + "/" + name; }
};

// The drive letters the machine leaves free, highest first (Z is the emulator's own).
std::vector<char> FreeLetters() {
  std::vector<char> free;
  for (int d = 24; d >= 0; --d) {
    if (!DosMounted(d)) free.push_back(static_cast<char>('A' + d));
  }
  return free;
}

// After the program: its ERRORLEVEL into the result file, then quit. IF ERRORLEVEL tests "at
// least", and a line's redirection is opened even when its IF fails, so the chain jumps to one
// line per value.
void AppendResultChain(std::vector<std::string>& lines, const std::string& resultFile) {
  for (int n = 255; n >= 1; --n) {
    lines.push_back("IF ERRORLEVEL " + std::to_string(n) + " GOTO E" + std::to_string(n));
  }
  lines.push_back("GOTO E0");
  for (int n = 255; n >= 0; --n) {
    lines.push_back(":E" + std::to_string(n));
    lines.push_back("ECHO " + std::to_string(n) + ">" + resultFile);
    lines.push_back("GOTO END");
  }
  lines.push_back(":END");
  lines.push_back("EXIT");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool Headless() {
  std::string v = Setting("KXSETUP_DOSEMU_HEADLESS");
  return !v.empty() && v != "0";
}

std::string Config(const std::string& scratchMount, char scratchLetter, bool headless) {
  std::string text =
      "[sdl]\noutput=surface\n"
      "[dosbox]\nmachine=svga_s3\n"
      "[cpu]\ncycles=max\n";
  if (headless) text += "[mixer]\nnosound=true\n";
  text += "[autoexec]\n@ECHO OFF\n" + scratchMount + "\n" + scratchLetter + ":\\" + BatchName + "\nEXIT\n";
  return text;
}

// The batch's start: every drive mounted under its letter, each drive's current directory, the
// current drive; and in run the program's DOS path, to be followed by its tail. A program
// outside every drive gets its own directory on the second free letter.
bool MachineLines(const std::string& hostPath, const std::vector<char>& free, std::vector<std::string>& lines,
                  std::string& run) {
  lines = {"@ECHO OFF"};
  for (int d = 0; d < 26; ++d) {
    if (!DosMounted(d)) continue;
    std::string line;
    if (!MountLine(static_cast<char>('A' + d), DosDrives[d].root, line)) return false;
    lines.push_back(line);
  }
  std::string program = PathOnDrives(hostPath);
  if (program.empty()) {
    std::size_t slash = hostPath.rfind('/');
    std::string name = DosNameOfHost(hostPath.substr(slash + 1));
    std::string line;
    if (free.size() < 2 || name.empty() || !MountLine(free[1], hostPath.substr(0, slash ? slash : 1), line)) {
      return false;
    }
    lines.push_back(line);
    program = std::string(1, free[1]) + ":\\" + name;
  }
  for (int d = 0; d < 26; ++d) {
    if (!DosMounted(d) || DosDrives[d].cwd.empty()) continue;
    std::string dir;
    if (!BatchText(DosDrives[d].cwd, dir)) return false;
    lines.push_back(std::string(1, static_cast<char>('A' + d)) + ":");
    lines.push_back("CD \\" + dir);
  }
  lines.push_back(std::string(1, static_cast<char>('A' + DosCurrentDrive)) + ":");
  lines.push_back("CLS");
  // A batch started from a batch without CALL would never come back to report its result.
  if (!BatchText(program, run)) return false;
  if (UpperExtension(hostPath) == ".BAT") run.insert(0, "CALL ");
  return true;
}

// The shell takes what follows the program's name, blanks included, as the tail; a tail that
// does not start with a blank gets one, as any DOS shell gives it. A CR ends it.
bool BatchTail(std::string_view tail, std::string& run) {
  std::string text;
  if (!BatchText(std::string(tail.substr(0, tail.find('\r'))), text)) return false;
  if (!text.empty() && text[0] != ' ' && text[0] != '\t') run += ' ';
  run += text;
  return true;
}

// Our environment for the emulator; without a display it draws and plays nowhere.
std::vector<std::string> EmulatorEnvironment(bool headless) {
  std::vector<std::string> env;
  for (std::string& e : ChildEnvironment()) {
    if (headless && (e.rfind("SDL_VIDEODRIVER=", 0) == 0 || e.rfind("SDL_AUDIODRIVER=", 0) == 0)) continue;
    env.push_back(std::move(e));
  }
  if (headless) {
    env.emplace_back("SDL_VIDEODRIVER=dummy");
    env.emplace_back("SDL_AUDIODRIVER=dummy");
  }
  return env;
}

}  // namespace

bool EmulatorConfigured() { return !EmulatorPath().empty(); }

bool IsDosProgram(const std::string& hostPath) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {0, 0, 0, 0};
  ssize_t n;
  do {
    n = read(fd, magic, sizeof magic);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n >= 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'))) return true;
  // DOS would run any .COM or .EXE as a memory image; a host script or binary that lost its
  // execute bit is kept away from the emulator all the same.
  if (n >= 2 && magic[0] == '#' && magic[1] == '!') return false;
  if (n == 4 && magic[0] == '\x7F' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return false;
  std::string ext = UpperExtension(hostPath);
  return ext == ".COM" || ext == ".EXE" || ext == ".BAT";
}

bool CanExecProgram(const std::string& hostPath) {
  if (IsHostExecutable(hostPath)) return true;
  return IsDosProgram(hostPath) && EmulatorConfigured();
}

int RunEmulated(const std::string& hostPath, std::string_view tail, int stdinFd, int stdoutFd,
                int& exitCode) {
  exitCode = 0;
  std::string emulator = EmulatorPath();
  if (emulator.empty()) return DosErrBadFormat;
  Scratch scratch;
  if (scratch.dir.empty()) return DosErrNoMemory;
  std::vector<char> free = FreeLetters();
  std::string scratchMount;
  if (free.empty() || !MountLine(free[0], scratch.dir, scratchMount)) return DosErrBadFormat;
  std::string scratchDos = std::string(1, free[0]) + ":\\";

  std::vector<std::string> lines;
  std::string run;
  if (!MachineLines(hostPath, free, lines, run) || !BatchTail(tail, run)) return DosErrBadFormat;
  if (stdinFd >= 0) {
    if (!CopyFromFd(stdinFd, scratch / InName)) return DosErrNoMemory;
    run += std::string(" < ") + scratchDos + InName;
  }
  if (stdoutFd >= 0) run += std::string(" > ") + scratchDos + OutName;
  lines.push_back(run);
  AppendResultChain(lines, scratchDos + ResultName);

  bool headless = Headless();
  if (!WriteFileText(scratch / BatchName, Joined(lines)) ||
      !WriteFileText(scratch / ConfigName, Config(scratchMount, free[0], headless))) {
    return DosErrNoMemory;
  }
  // The emulator's own chatter would land in the caller's output or on the terminal.
  int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (quiet < 0) return DosErrTooManyOpen;
  int emulatorExit = 0;
  int err = SpawnAndWait(emulator, {emulator, "-conf", scratch / ConfigName, "-exit"},
                         EmulatorEnvironment(headless), scratch.dir, quiet, quiet, quiet, emulatorExit);
  close(quiet);
  if (err != 0 || !ReadResult(scratch / ResultName, exitCode)) {
    exitCode = 0;
    return DosErrBadFormat;
  }
  if (stdoutFd >= 0) CopyToFd(scratch / OutName, stdoutFd);
  return 0;
}
