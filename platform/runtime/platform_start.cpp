/*
 * Turns environment settings, arguments and an optional script given beforehand into a running
 * platform. PlatformStart checks its settings first and resets video, console and keyboard
 * afterwards, so a bad setting ends the run before those are touched. A script makes the run
 * unattended, with virtual time and no presenter; without one the presenter must open.
 * PlatformStartUnattended makes a scripted start from its parameters and reports bad ones as
 * internal errors. Both leave their choices in Options, which PlatformSettings hands out.
 */
#include "platform/runtime/platform_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/dos/clock.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/video.h"
#include "platform/runtime/console.h"
#include "platform/runtime/fatal_error.h"
#include "platform/runtime/key_script.h"
#include "platform/runtime/keyboard.h"
#include "platform/runtime/program_exit.h"
#include "platform/runtime/snapshot.h"
#include "platform/runtime/tool_start.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_guard.h"

namespace {

PlatformOptions Options;
// Kept apart from the text so that an empty script given by the program still counts as a script.
bool ScriptGiven = false;
std::string GivenScript;
std::vector<std::string> Params;

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An empty name chooses VGA, so an unset variable passes; an unknown name leaves a unchanged.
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

// Builds the path piece by piece: /a//b makes /a and then /a/b, the empty piece between the
// slashes being skipped.
bool MakeDirs(const std::string& dir, std::string& why) {
  std::string part;
  if (!dir.empty() && dir[0] == '/') part = "/";
  for (std::size_t at = 0; at < dir.size();) {
    std::size_t end = dir.find('/', at);
    if (end == std::string::npos) end = dir.size();
    std::string_view piece(dir.data() + at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    part += piece;
    // EEXIST is accepted for a plain file too, so the stat after the loop decides whether the full
    // path is really a directory.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      why = std::string("cannot be created (") + std::strerror(errno) + ")";
      return false;
    }
    part += '/';
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  why = "is not a directory";
  return false;
}

// Reads a key file whole, refusing anything but a regular file and anything over the limit:
// a device or a pipe could go on for ever. O_NONBLOCK: a FIFO without a writer must not hang.
bool ReadKeyFile(const char* path, std::string& script, std::string& error) {
  const std::string what = std::string("KXSETUP_KEYFILE: ") + path;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = what + " cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  // Testing the open descriptor instead of the path makes sure that the file examined is the one
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = what + " is not a regular file";
    return false;
  }
  script.clear();
  char buf[65536];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = what + " cannot be read (" + std::strerror(errno) + ")";
      close(fd);
      return false;
    }
    if (got == 0) break;
    script.append(buf, static_cast<std::size_t>(got));
    // Checking inside the loop bounds the memory used: the script can pass the limit by one buffer
    // at most before it is refused.
    if (script.size() > KeyScriptLimit) {
      error = what + " is larger than 1 MiB";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

// A new handler that returns makes operator new try again, so this one has to end the program.
[[noreturn]] void OutOfMemory() { RuntimeError(RtHeapExhausted); }

void CommonStart(Adapter adapter, const std::string& snapshots) {
  VideoReset(adapter);
  ConsoleReset();
  SnapshotsStart(snapshots);
  std::set_new_handler(OutOfMemory);
  ShortWritesAtTheFileSizeLimit();
}

}  // namespace

void PlatformStart(int argc, char** argv) {
  Adapter adapter = Adapter::Vga;
  if (!ParseAdapter(EnvValue("KXSETUP_ADAPTER"), adapter)) {
    HostFailure(ExitBadSetting, "kxsetup: KXSETUP_ADAPTER must be vga, ega, cga or mda");
  }
  // A script that is set, even empty, makes the run unattended.
  std::string mouse = EnvValue("KXSETUP_MOUSE");
  if (!mouse.empty() && mouse != "0" && mouse != "1") {
    HostFailure(ExitBadSetting, "kxsetup: KXSETUP_MOUSE must be 0 (no mouse) or 1");
  }
  // A script given by the program hides both variables, and KeyScriptFromSettings prefers
  // KXSETUP_KEYS to the file.
  const char* keys = ScriptGiven ? GivenScript.c_str() : std::getenv("KXSETUP_KEYS");
  const char* keyFile = ScriptGiven ? nullptr : std::getenv("KXSETUP_KEYFILE");
  std::string script;
  // KXSETUP_KEYS counts even when set to nothing, but an empty KXSETUP_KEYFILE is treated as
  // unset.
  Options.haveScript = keys != nullptr || (keyFile != nullptr && *keyFile);
  if (Options.haveScript) {
    std::string error;
    if (!KeyScriptFromSettings(keys, keyFile, script, error))
      HostFailure(ExitBadSetting, "kxsetup: " + error);
  }
  std::vector<ScriptItem> items;
  if (Options.haveScript) {
    std::string error;
    if (!ParseKeyScript(script, items, error)) HostFailure(ExitBadSetting, "kxsetup: " + error);
  }
  Options.snapshotDir = EnvValue("KXSETUP_SNAPSHOTS");
  if (!Options.snapshotDir.empty()) {
    std::string why;
    if (!MakeDirs(Options.snapshotDir, why) || !SnapshotsWritable(Options.snapshotDir, why)) {
      HostFailure(ExitBadSetting, "kxsetup: KXSETUP_SNAPSHOTS: " + Options.snapshotDir + " " + why);
    }
  }
  std::string error;
  if (!DosMountDrives(EnvValue("KXSETUP_DRIVES"), EnvValue("KXSETUP_LASTDRIVE"), error)) {
    HostFailure(ExitBadSetting, "kxsetup: " + error);
  }
  std::string tail;
  // A blank goes before each argument, so a and b give a tail of five characters less one, " a b",
  // and no arguments leave it empty.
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
    PresenterUseMouse(mouse != "0");
  }
  TerminalGuardInstall(Options.interactive);
}

// Has to be called before PlatformStart, which looks at the given script once.
void PlatformGiveKeyScript(std::string script) {
  GivenScript = std::move(script);
  ScriptGiven = true;
}

void PlatformStartUnattended(std::string_view keyScript, std::string_view drives,
                             std::string_view adapterName, std::string_view snapshotDir) {
  Adapter adapter = Adapter::Vga;
  if (!ParseAdapter(adapterName, adapter)) InternalError("unknown adapter in a test");
  std::vector<ScriptItem> items;
  std::string error;
  if (!ParseKeyScript(keyScript, items, error)) InternalError(error);
  if (!DosMountDrives(drives, "", error)) InternalError(error);
  // Options is replaced whole, so no choice from an earlier start carries over.
  Options = PlatformOptions{};
  Options.haveScript = true;
  Options.snapshotDir = std::string(snapshotDir);
  ProgramExitReset();
  CommonStart(adapter, Options.snapshotDir);
  ClockUseVirtualTime(true);
  KeyboardUseScript(std::move(items));
  SetCommandTail("");
}

// When keys is null, keyFile must be a path, as it goes straight to open; PlatformStart ensures
// this through haveScript. A script of exactly KeyScriptLimit bytes passes.
bool KeyScriptFromSettings(const char* keys, const char* keyFile, std::string& script, std::string& error) {
  if (keys == nullptr) return ReadKeyFile(keyFile, script, error);
  script = keys;
  if (script.size() <= KeyScriptLimit) return true;
  error = "KXSETUP_KEYS is longer than 1 MiB";
  return false;
}

// The reference is to the shared Options, so a later start changes what its holder sees.
const PlatformOptions& PlatformSettings() { return Options; }
