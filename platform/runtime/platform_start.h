// Start of the program on the host: the KXSETUP_* settings, the command line, the machine
// made ready and the terminal (or the key script) attached.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct PlatformOptions {
  bool interactive = false;  // present on the terminal, keys from it
  bool haveScript = false;   // keys come from a script
  std::string snapshotDir;   // empty: no snapshots
};

// Reads the KXSETUP_* settings and the command line, sets up video, keyboard, clock, drives
// and snapshots. A bad setting or script: message on stderr and exit 64 before anything runs.
// argv[1..] become the DOS command tail.
void PlatformStart(int argc, char** argv);
// Before PlatformStart: the run's keys come from this script instead of the settings, as an
// unattended run with it in KXSETUP_KEYS would (the command-line options' runs).
void PlatformGiveKeyScript(std::string script);
// The same for tests: the settings come from the given environment-like values, nothing is
// presented on a terminal, the clock is virtual.
void PlatformStartUnattended(std::string_view keyScript, std::string_view drives = {},
                             std::string_view adapter = "vga", std::string_view snapshotDir = {});
const PlatformOptions& PlatformSettings();

// The longest key script, in KXSETUP_KEYS or in the file KXSETUP_KEYFILE names.
constexpr std::size_t KeyScriptLimit = std::size_t{1} << 20;
// The key script of the settings: keys (KXSETUP_KEYS, null when unset) wins over the file
// (KXSETUP_KEYFILE), which must be a regular file. False with a message naming the setting
// for a file that is no regular file, cannot be read, or a script over the limit.
bool KeyScriptFromSettings(const char* keys, const char* keyFile, std::string& script, std::string& error);
