/*
 * Brings the platform up from environment settings or test values and takes it down again.
 * PlatformStart validates the adapter, key script, snapshot directory and drives before it resets
 * the screen, then chooses scripted keys with virtual time or the live terminal. RuntimeError,
 * InternalError and HostFailure all end in ProgramExit, which takes the final snapshot and
 * restores the terminal before the process ends. Options, Params and Exiting carry the state
 * between these stages.
 */
#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/snapshot.h"
#include "platform/terminal_guard.h"
#include "platform/video.h"

namespace {

PlatformOptions Options;
std::vector<std::string> Params;
// Set once ProgramExit has begun, so a failure during its cleanup ends the process at once instead
// of running the cleanup again.
bool Exiting = false;

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool ParseAdapter(std::string_view s, Adapter& a) {
  std::string l;
  for (char c : s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l.empty() || l == "vga")
    a = Adapter::Vga;
  else if (l == "ega")
    a = Adapter::Ega;
  else if (l == "cga")
    a = Adapter::Cga;
  else if (l == "mda")
    a = Adapter::Mda;
  else
    return false;
  return true;
}

// Creates each missing level in turn: for "/a//b" it tries "/a" and then "/a/b", skipping the
// empty piece. An empty path fails at the closing stat.
bool MakeDirs(const std::string& dir) {
  std::string part;
  std::stringstream ss(dir);
  std::string piece;
  if (!dir.empty() && dir[0] == '/') part = "/";
  while (std::getline(ss, piece, '/')) {
    if (piece.empty()) continue;
    part += piece;
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    part += '/';
  }
  // EEXIST also covers a plain file of that name, so only this check proves that the result is a
  // directory.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// While memory stays short, operator new calls its handler again each time the handler returns, so
// this one must end the program.
[[noreturn]] void OutOfMemory() { RuntimeError(RtHeapExhausted); }

const char* ErrorText(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "file access denied";
    case 6: return "invalid file handle";
    case 15: return "invalid drive number";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 203: return "heap overflow";
    default: return "input/output error";
  }
}

void CommonStart(Adapter adapter, const std::string& snapshots) {
  // The video reset goes first because ConsoleReset takes the window height from the current row
  // count.
  VideoReset(adapter);
  ConsoleReset();
  SnapshotsStart(snapshots);
  std::set_new_handler(OutOfMemory);
}

}  // namespace

void PlatformStart(int argc, char** argv) {
  Adapter adapter = Adapter::Vga;
  if (!ParseAdapter(EnvValue("KXSETUP_ADAPTER"), adapter)) {
    HostFailure(ExitBadSetting, "kxsetup: KXSETUP_ADAPTER must be vga, ega, cga or mda");
  }
  // A script that is set, even empty, makes the run unattended.
  const char* keys = std::getenv("KXSETUP_KEYS");
  const char* keyFile = std::getenv("KXSETUP_KEYFILE");
  std::string script;
  // KXSETUP_KEYS wins when both are set, and an empty value still counts; KXSETUP_KEYFILE must be
  // non-empty to count.
  Options.haveScript = keys != nullptr || (keyFile != nullptr && *keyFile);
  if (keys != nullptr) {
    script = keys;
  } else if (Options.haveScript) {
    std::ifstream in(keyFile, std::ios::binary);
    if (!in)
      HostFailure(ExitBadSetting,
                  std::string("kxsetup: cannot read the key file named by KXSETUP_KEYFILE: ") + keyFile);
    std::stringstream ss;
    ss << in.rdbuf();
    script = ss.str();
  }
  std::vector<ScriptItem> items;
  if (Options.haveScript) {
    std::string error;
    if (!ParseKeyScript(script, items, error)) HostFailure(ExitBadSetting, "kxsetup: " + error);
  }
  Options.snapshotDir = EnvValue("KXSETUP_SNAPSHOTS");
  if (!Options.snapshotDir.empty() && !MakeDirs(Options.snapshotDir)) {
    HostFailure(ExitBadSetting, "kxsetup: cannot create the snapshot directory " + Options.snapshotDir);
  }
  std::string error;
  if (!DosMountDrives(EnvValue("KXSETUP_DRIVES"), EnvValue("KXSETUP_LASTDRIVE"), error)) {
    HostFailure(ExitBadSetting, "kxsetup: " + error);
  }
  // Arguments are joined with blanks and split again, so a quoted "b c" on the host becomes two
  // parameters.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  SetCommandTail(tail);

  CommonStart(adapter, Options.snapshotDir);
  ClockUseVirtualTime(Options.haveScript);
  if (Options.haveScript) {
    KeyboardUseScript(std::move(items));
    Options.interactive = false;
  } else {
    KeyboardUseTerminal();
    std::string why;
    if (!PresenterOpen(why)) {
      HostFailure(ExitNoInput, "kxsetup: no key script and no terminal to run on (" + why + ")");
    }
    Options.interactive = true;
  }
  TerminalGuardInstall(Options.interactive);
}

void PlatformStartUnattended(std::string_view keyScript, std::string_view drives,
                             std::string_view adapterName, std::string_view snapshotDir) {
  Adapter adapter = Adapter::Vga;
  if (!ParseAdapter(adapterName, adapter)) InternalError("unknown adapter in a test");
  std::vector<ScriptItem> items;
  std::string error;
  if (!ParseKeyScript(keyScript, items, error)) InternalError(error);
  if (!DosMountDrives(drives, "", error)) InternalError(error);
  Options = PlatformOptions{};
  Options.haveScript = true;
  Options.snapshotDir = std::string(snapshotDir);
  Exiting = false;
  CommonStart(adapter, Options.snapshotDir);
  ClockUseVirtualTime(true);
  KeyboardUseScript(std::move(items));
  SetCommandTail("");
}

void PlatformStartTool(int argc, char** argv) {
  std::string error;
  if (!DosMountDrives(EnvValue("KXSETUP_DRIVES"), EnvValue("KXSETUP_LASTDRIVE"), error)) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "tool", error.c_str());
    std::exit(ExitBadSetting);
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  SetCommandTail(tail);
}

const PlatformOptions& PlatformSettings() { return Options; }

void SetCommandTail(std::string_view tail) {
  Params.clear();
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') ++i;
    // Trailing blanks leave start at the end of the tail, which must not add an empty parameter; "
    // /a  b " gives "/a" and "b".
    if (i > start) Params.emplace_back(tail.substr(start, i - start));
  }
}

int ParamCount() { return static_cast<int>(Params.size()); }

// Numbering starts at 1; index 0 gives an empty string, not the program name, as does an index
// past the end.
std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return Params[static_cast<std::size_t>(i - 1)];
}

std::string LibexecDirectory() {
  const char* over = std::getenv("KXSETUP_LIBEXEC");
  if (over && *over) return over;
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "libexec/kxsetup";
  std::string exe(buf, static_cast<std::size_t>(n));
  std::string dir = exe.substr(0, exe.rfind('/'));
  const std::string mine = "/libexec/kxsetup";
  // A bundled program already runs from this directory and keeps it. Otherwise the last directory
  // is swapped: /opt/bin/kxsetup gives /opt/bin, then /opt, then /opt/libexec/kxsetup.
  if (dir.size() >= mine.size() && dir.compare(dir.size() - mine.size(), mine.size(), mine) == 0) return dir;
  std::string up = dir.substr(0, dir.rfind('/'));
  return up + mine;
}

std::string DosEnvironmentValue(std::string_view name) {
  std::string n(name);
  const char* v = std::getenv(n.c_str());
  if (v) return v;
  if (n == "COMSPEC") return LibexecDirectory() + "/command";
  return {};
}

void PresentNow() {
  if (PresenterActive()) PresenterFlush();
}
void PresentTick() {
  if (PresenterActive()) PresenterTick();
}
void PresentSuspend() {
  if (PresenterActive()) PresenterSuspend();
}
void PresentResume() {
  if (PresenterActive()) PresenterResume();
}

void ProgramExit(int code) {
  if (Exiting) std::_Exit(code);
  Exiting = true;
  DosRemoveTemporaries();
  SnapshotFinal();
  // The presenter closes and the terminal is restored before the rows are printed, so that they
  // land on the ordinary screen and stay there.
  PresenterClose();
  TerminalGuardRestore();
  // WriteFinalRows takes a raw descriptor, so buffered stdout text must leave first to keep its
  // place.
  std::fflush(stdout);
  WriteFinalRows(STDOUT_FILENO);
  std::exit(code);
}

namespace {
// A fatal line goes where DOS put it, on the screen at the cursor, and to stderr.
[[noreturn]] void FatalLine(const std::string& line, int code) {
  if (!Exiting) {
    // A pending break is dropped because ConsoleWriteLn checks for one and would exit with 255 in
    // place of this code.
    KeyboardTakeBreak();
    ConsoleWriteLn(line);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  ProgramExit(code);
}
}  // namespace

void RuntimeError(int code) {
  char line[96];
  std::snprintf(line, sizeof line, "Runtime error %d: %s.", code, ErrorText(code));
  FatalLine(line, code);
}

void InternalError(std::string_view what) { FatalLine("kxsetup: internal error: " + std::string(what), 70); }

void HostFailure(int code, std::string_view message) {
  // The message goes to stderr alone, since settings can fail before the screen is set up; the
  // precision bounds a view that need not end in a zero byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  ProgramExit(code);
}
