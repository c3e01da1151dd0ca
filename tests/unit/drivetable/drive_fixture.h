// A machine for the drive table's tests: drive C on a fresh host directory, the build state
// of an earlier test forgotten, and helpers to make trees and read the work file.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/globals.h"
#include "drivetable/build_state.h"
#include "drivetable/drive_enumeration.h"
#include "drivetable/drive_table.h"
#include "drivetable/scan_list.h"
#include "platform/dos/dos_find.h"
#include "platform/runtime/console.h"
#include "tests/support/support.h"

class DriveTest : public ::testing::Test {
 protected:
  kxtest::TempDir tmp;
  std::string c;  // host directory of drive C
  std::string snaps;

  void SetUp() override {
    c = Real(tmp.path) + "/c";
    kxtest::MakeDir(c);
    snaps = tmp / "snaps";
    ScanListDiscard();
    DriveTable = DriveTableRecord{};
    UploadChoice.Clear();
    DownloadChoice.Clear();
    DriveLetters.Clear();
    FoundCount = 0;
    MarkedCount = 0;
    HomeDir = "C:\\BBS\\";
  }
  void TearDown() override {
    ScanListDiscard();
    DosSetDta(nullptr);
  }

  // Starts the machine with C (and the given further drives) mounted, snapshots on.
  void Start(const std::string& keys, const std::string& moreDrives = "") {
    std::filesystem::create_directories(snaps);
    kxtest::StartMachine(keys, "C=" + c + moreDrives, snaps);
  }

  static std::string Real(const std::string& p) { return kxtest::RealPath(p); }
  std::string Host(const std::string& rel) const { return c + "/" + rel; }
  void Dir(const std::string& rel) const { kxtest::MakeDir(Host(rel)); }

  static std::vector<std::string> InHostOrder(const std::string& dir, std::vector<std::string> names) {
    return kxtest::InHostOrder(dir, std::move(names));
  }

  // The work file's records as (path, marked), read from the host file in the current
  // directory of drive C (its root in these tests).
  std::vector<std::pair<std::string, int>> WorkFile() const {
    std::string bytes = kxtest::ReadFile(Host("KXDRIVE.TBL"));
    std::vector<std::pair<std::string, int>> records;
    for (std::size_t at = 0; at + ScanEntryBytes <= bytes.size(); at += ScanEntryBytes) {
      auto len = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]));
      records.emplace_back(bytes.substr(at + 1, len), static_cast<unsigned char>(bytes[at + 33]));
    }
    return records;
  }
  std::vector<std::string> WorkFilePaths() const {
    std::vector<std::string> paths;
    for (auto& r : WorkFile()) paths.push_back(r.first);
    return paths;
  }

  // A work file of the given paths, reopened as the builder leaves it for the picker.
  static void MakeScanList(const std::vector<std::string>& paths) {
    ScanListCreate();
    for (const std::string& p : paths) ScanListAppend(p);
    FoundCount = static_cast<std::int32_t>(paths.size());
    MarkedCount = 0;
    ScanListReopen();
  }
};
