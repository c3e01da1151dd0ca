// Shared helpers of the test suites: temporary directories, files, running the programs,
// reading snapshots and the in-process screen.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxtest {

// A fresh directory under the system's temporary directory, removed with everything in it.
// $TMPDIR, or /tmp when it is not set: where temporary directories are made.
std::string SystemTempBase();

struct TempDir {
  std::string path;
  TempDir();
  explicit TempDir(const std::string& base);  // under base instead
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

// "/dev/shm" when it is a tmpfs this process may write in, else empty: where the tests of
// copies in memory put their files.
std::string TmpfsDir();

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
// Sets a file's times to a local date and time (DOS stamps are local); returns that time.
long long SetLocalFileTime(const std::string& path, int year, int month, int day, int hour, int minute,
                           int second);
void MakeDir(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);  // names, sorted
// n bytes that hardly deflate, the same for the same seed.
std::string Noise(std::size_t n, unsigned seed);
// The path with its links resolved, as the drives see it; the path itself when it cannot be.
std::string RealPath(const std::string& path);
// Names of a host directory in the order the file system lists them (without . and ..).
std::vector<std::string> HostOrder(const std::string& dir);
// The given names sorted into the host's listing order of dir.
std::vector<std::string> InHostOrder(const std::string& dir, std::vector<std::string> names);

// Reads a pseudo-terminal's screen side until the child has ended and nothing more comes;
// the child's wait status comes back in status.
std::string ReadPtyUntilExit(int master, int pid, int& status);

std::string BuildDir();
std::string SourceDir();
std::string KxsetupBinary();
std::string LibexecDir();

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

// Settings for a run: a value of nullopt removes a variable.
using Env = std::map<std::string, std::optional<std::string>>;

// The environment of the test, less every KXSETUP_*, KX! and COMSPEC setting, plus env: what
// the programs run by the tests see ("NAME=value" strings).
std::vector<std::string> RunEnvironment(const Env& env);
// Runs a program in RunEnvironment(env).
RunResult Run(const std::vector<std::string>& argv, const Env& env, const std::string& cwd = {},
              const std::string& input = {}, int timeoutSeconds = 60);
RunResult RunKxsetup(const std::vector<std::string>& args, const Env& env, const std::string& cwd = {});
// The settings that preload the test shim build/tests/libkx_NAME.so into a run, with more
// settings (the shim's own). A sanitized build's runtime wants to be loaded first; the shim
// comes before it.
Env Preloading(const std::string& name, Env more = {});

struct Snapshot {
  int seq = 0;
  std::string reason;
  int mode = 0;
  int rows = 0;
  std::vector<std::u32string> text;             // 50 rows of 80 characters
  std::vector<std::vector<std::uint8_t>> attr;  // 50 rows of 80 attributes
  int cursorCol = 0, cursorRow = 0;
  bool cursorVisible = false;

  // Columns and rows from 1, as the screen counts them.
  std::string Row(int row) const;                     // UTF-8, 80 characters
  std::string Text(int col, int row, int len) const;  // UTF-8
  std::uint8_t Attr(int col, int row) const;
  bool RowBlank(int row) const;
};

Snapshot ParseSnapshot(const std::string& json);
Snapshot ReadSnapshot(const std::string& path);
// NNNN.json in order, then final.json when present.
std::vector<Snapshot> ReadSnapshots(const std::string& dir);

// The in-process screen (active video memory), columns and rows from 1.
std::string ScreenRow(int row);
std::string ScreenText(int col, int row, int len);
std::uint8_t ScreenAttr(int col, int row);
// Code page 437 bytes to UTF-8, for writing expectations in the system's own bytes.
std::string Utf8(std::string_view cp437);

// The id of a process that has ended and been reaped: nobody has it now.
int DeadPid();
// Whether another process can take the lock of the file or directory at PATH at once.
bool OtherProcessCanLock(const std::string& path);

}  // namespace kxtest

namespace kxtest {
// An unattended machine in the state the display check leaves: vga, 50 rows, cursor hidden,
// the console window the whole screen. Drives as in KXSETUP_DRIVES (empty: C = cwd).
void StartMachine(std::string_view keys, std::string_view drives = {}, std::string_view snapshots = {});
}  // namespace kxtest
