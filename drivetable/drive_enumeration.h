// Which drive letters can hold directories for the table.
#pragma once

#include "common/text.h"

// Letters of the drives that passed the test, upper case, ascending, e.g. "ACD".
extern Text255 DriveLetters;

// Tests every letter DOS reports by making it current, shows the count and the letters on
// screen row 2 of the builder frame, and makes the drive current again that was current before.
// Leaves the console cursor at the start of window row 2 in light grey.
void EnumerateDrives();
