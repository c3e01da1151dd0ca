// A scratch DOS machine for the tests that run the programs from outside: drives on
// directories below one temporary directory, C holding the work directory C:\WORK, the demo
// package, unattended runs of kxsetup with their snapshots, and the bundled programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/support.h"

namespace kxtest {

// The demo package as the build makes it (build/demo), in the order the installer packs it.
inline constexpr const char* DemoPackageFiles[] = {"ZUMEK.LBR", "KXSETUP.EXE", "KXSETUP.DOC", "FILE_ID.DIZ"};
// The keys of an unattended first install of the demo package: yes, the owner, the drive
// table, yes, then out of the menu.
inline constexpr const char* FirstInstallKeys = "y \"Jane Sysop\" Enter d y Enter q Enter";
bool IsDemoPackageFile(std::string_view name);
std::string DemoPackageFile(std::string_view name);  // its path in the build
// Copies the demo package into dir, each file with its mode.
void CopyDemoPackage(const std::string& dir);

struct Machine {
  TempDir t;
  std::string root = RealPath(t.path);  // t's path as the drives see it
  std::string c = root + "/c", d = root + "/d", e = root + "/e", work = c + "/WORK";
  Env env;                // KXSETUP_DRIVES, and whatever a test adds for every run
  std::string snapshots;  // the snapshot directory of the latest run
  RunResult result;       // of the latest Run
  std::vector<Snapshot> snaps;
  int runs = 0;

  // Drives of the given letters (C, D or E) on directories of their own; C holds C:\WORK.
  explicit Machine(std::string_view letters = "CD");
  std::string Work(std::string_view rel = {}) const;  // C:\WORK[\rel] on the host
  std::string Home(std::string_view rel = {}) const;  // D:\ZUMK[\rel] on the host
  void DemoPackage() const { CopyDemoPackage(work); }

  // The settings of an unattended run: env, the keys and a fresh snapshot directory.
  Env Settings(const std::string& keys);
  // The snapshots of the latest run; none when it made no directory.
  void ReadSnaps();
  // kxsetup with the settings for keys (and extra), from cwd (C:\WORK when empty).
  const RunResult& Run(const std::vector<std::string>& args, const std::string& keys,
                       const std::string& cwd = {}, const Env& extra = {});
  // A bundled program (command, pkzip) with env, from C:\WORK.
  RunResult Bundled(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = {}) const;
  RunResult Command(const std::string& line, const std::string& input = {}) const {
    return Bundled("command", {"/C", line}, input);
  }

  // The last snapshot of the latest run that shows a text on one of its first rows; null when
  // none does.
  const Snapshot* Showing(const std::string& text, int* rowFound = nullptr, int rows = 25) const;
  // Whether any snapshot of the latest run shows the text on any row.
  bool Shows(const std::string& text) const { return Showing(text, nullptr, 50) != nullptr; }
};

}  // namespace kxtest
