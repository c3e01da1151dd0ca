// The installer's questions run on a machine with drives C and D, the work directory at C's
// root: the snapshots taken at each key wait.
#pragma once

#include <string>
#include <vector>

#include "common/globals.h"
#include "install/welcome.h"
#include "platform/runtime/console.h"
#include "tests/support/support.h"

inline std::vector<kxtest::Snapshot> InstallDialogue(const kxtest::TempDir& t, const std::string& keys) {
  kxtest::MakeDir(t / "c");
  kxtest::MakeDir(t / "d");
  kxtest::MakeDir(t / "snaps");
  kxtest::StartMachine(keys, "C=" + (t / "c") + ";D=" + (t / "d"), t / "snaps");
  HomeDir.Clear();
  SourceDir = "C:\\";
  ConsoleWindow(1, 1, 80, 25);
  AskInstall();
  return kxtest::ReadSnapshots(t / "snaps");
}
