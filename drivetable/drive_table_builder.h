// The "Build Kravix! drive table" action.
#pragma once

#include <string_view>

// Help panel, drive line, scan of every drive, picker, save and the table file; leaves the
// upper 25 rows as it found them. False when another run writes in the home or the current
// directory and the sysop was told so: nothing was done.
bool BuildDriveTable();
// Stores one marked path in the next slot of the table and logs it.
void StorePath(std::string_view path);
