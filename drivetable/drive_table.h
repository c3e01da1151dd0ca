// The drive configuration table: held for the whole run, written as SUPP\KXDRIVE.TBL.
#pragma once

#include <array>

#include "common/text.h"

constexpr int DrivePathSlots = 120;

struct DriveTableRecord {
  Text<32> UploadPath;
  Text<65> DownloadPath;
  std::array<Text<32>, DrivePathSlots> Paths;  // slot n is Paths[n - 1]; filled from slot 1
  bool Started = false;  // the run's first build has begun (from the stored table, if any)
};

// Empty at start; the first build starts from the stored table; keeps its contents from one
// build to the next.
extern DriveTableRecord DriveTable;

// Writes HomeDir + "SUPP\KXDRIVE.TBL" anew: UL=, DL= and the 120 numbered lines, CR LF each.
// A file that cannot be created is reported on row 24 and nothing is written.
void WriteDriveTable();
