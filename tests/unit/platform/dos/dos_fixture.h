// A DOS machine on temporary host directories for the drive layer's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_find.h"
#include "tests/support/support.h"

class DosTest : public ::testing::Test {
 protected:
  kxtest::TempDir tmp;
  std::string root;  // drive C unless a test mounts otherwise
  std::string savedCwd;

  void SetUp() override {
    char buf[PATH_MAX];
    savedCwd = getcwd(buf, sizeof buf) ? buf : "/";
    root = Real(tmp.path) + "/c";
    kxtest::MakeDir(root);
    Mount("C=" + root);
  }
  void TearDown() override {
    DosSetDta(nullptr);
    if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }

  static std::string Real(const std::string& p) { return kxtest::RealPath(p); }
  void Mount(const std::string& setting, const std::string& lastDrive = "") {
    std::string error;
    ASSERT_TRUE(DosMountDrives(setting, lastDrive, error)) << error;
  }
  std::string Host(const std::string& rel) const { return root + "/" + rel; }

  // Every entry a search delivers, in order, as NAME or NAME/ for directories.
  static std::vector<std::string> Find(const std::string& pattern, std::uint8_t mask, int* err = nullptr) {
    std::uint8_t dta[DtaSize] = {};
    std::uint8_t* before = DosGetDta();
    DosSetDta(dta);
    std::vector<std::string> names;
    int e = DosFindFirst(pattern, mask);
    if (err) *err = e;
    while (e == 0) {
      names.push_back(DtaEntryName(dta) + ((DtaEntryAttr(dta) & DosAttrDirectory) ? "/" : ""));
      e = DosFindNext();
    }
    DosFindClose(dta);
    DosSetDta(before);
    return names;
  }
};
