// Writes a fresh ZUMEK.LBR into HomeDir's ULS from the installed members and the table the
// unpacker read, then has PKZIP pack it with the setup files into the distribution archive.
#pragma once

#include "common/text.h"
#include "platform/dos/dos_files.h"

// True when the archive exists after the archiver has run.
bool BuildArchive();

// The parts of it: the two version characters around the first '.' of VersionText; the
// library file alone (true when it exists afterwards); the member data of the open library.
Text<2> VersionDigits();
bool WriteLibraryFile();
void StoreMembers(DosFile& library);
