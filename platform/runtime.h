// Start and end of the program on the host: settings, the way out, the fatal report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Error numbers of the run-time itself (DOS's own numbers are in dos.h).
constexpr int RtDiskReadError = 100;
constexpr int RtDiskWriteError = 101;
constexpr int RtFileNotOpen = 103;
constexpr int RtHeapExhausted = 203;

// Exit codes of the host side.
constexpr int ExitBadSetting = 64;
constexpr int ExitNoInput = 124;
constexpr int ExitCtrlBreak = 255;

struct PlatformOptions {
  bool interactive = false;  // present on the terminal, keys from it
  bool haveScript = false;   // keys come from a script
  std::string snapshotDir;   // empty: no snapshots
};

// Reads the KXSETUP_* settings and the command line, sets up video, keyboard, clock, drives
// and snapshots. A bad setting or script: message on stderr and exit 64 before anything runs.
// argv[1..] become the DOS command tail.
void PlatformStart(int argc, char** argv);
// The same for tests: the settings come from the given environment-like values, nothing is
// presented on a terminal, the clock is virtual.
void PlatformStartUnattended(std::string_view keyScript, std::string_view drives = {},
                             std::string_view adapter = "vga", std::string_view snapshotDir = {});
const PlatformOptions& PlatformSettings();
// For the bundled tools: only the drives (KXSETUP_DRIVES) and the command tail; no screen.
// A bad setting: message on stderr and exit 64.
void PlatformStartTool(int argc, char** argv);

// The program's command-line arguments (the command tail split at blanks).
int ParamCount();
std::string ParamStr(int i);
void SetCommandTail(std::string_view tail);

// The program's environment as DOS shows it: KX! and COMSPEC come from the host; with no
// COMSPEC on the host, the bundled command interpreter.
std::string DosEnvironmentValue(std::string_view name);
// The directory holding the bundled programs (libexec/kxsetup beside bin/).
std::string LibexecDirectory();

// Ends the program: final snapshot, terminal restored, the final screen's non-blank rows
// printed on stdout.
[[noreturn]] void ProgramExit(int code);
// The fatal report of an unchecked failure: "Runtime error N ..." on the screen and on
// stderr, then ProgramExit(N).
[[noreturn]] void RuntimeError(int code);
// A fault of the program itself (a broken promise between its parts): message and exit 70.
[[noreturn]] void InternalError(std::string_view what);
// Ends the run for a bad setting (exit 64) or missing input (exit 124), with a message.
[[noreturn]] void HostFailure(int code, std::string_view message);

// Checks a DOS or run-time result: 0 passes, anything else ends the program with that number.
inline void Check(int err) {
  if (err != 0) RuntimeError(err);
}

// Hooks of the presenter, so the run-time need not know how the screen is shown.
void PresentNow();      // flush what changed (waits, pauses, child runs, exit)
void PresentTick();     // flush at most ~60 times a second while writing
void PresentSuspend();  // give the terminal back (before a child runs)
void PresentResume();   // take it again and repaint
