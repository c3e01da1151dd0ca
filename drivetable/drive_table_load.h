// The table a run starts from: the one an earlier run left in SUPP\KXDRIVE.TBL.
#pragma once

#include <string_view>

#include "drivetable/drive_table.h"

// Once in a run, at its first build: DriveTable takes the paths and the defaults of the table
// file under HomeDir, as if an earlier build of this run had stored them, so that a look at
// the picker loses nothing. A missing file, or one not in the table's form, starts empty.
void StartFromStoredTable();

// The text of a table file into `table` (paths in file order from slot 1); false, with
// `table` unchanged, when the text is not a table: other keys or lines, values that do not
// fit, bytes outside printable ASCII.
bool ParseDriveTable(std::string_view text, DriveTableRecord& table);
