// The directory tree scan: every drive's root and every directory whose full path fits 32
// characters, recorded in ScanList and in the builder's log, in depth-first pre-order.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "drivetable/dir_node.h"

// Creates ScanList, zeroes the counts, makes the scan's own transfer area current. When the
// transfer area cannot be got or set, the program ends with exit code 0 after a message.
void StartScan();
// Scans one drive's tree; prefix is the letter and a colon.
void ScanDrive(std::string_view prefix);
// Writes out the records gathered and makes the transfer area current again that was current
// before StartScan.
void FinishScan();

// Lists a node's directory and links the subdirectories found below it; true when there was
// at least one. A listing that fails empties DrivePrefix.
bool ListDirectory(DirNode* node);
// Records the drive's root (once per drive) and the directory being listed, if it fits.
void RecordDirectory();
// One record, one log line, and the board's own ULS and DLS taken as defaults.
void RecordPath(std::string_view path);

// Scan state of the build.
extern Text<2> DrivePrefix;
extern Text<2> LastRecordedDrive;
extern Text<80> CurrentPath;
