// Writes a fresh ZUMEK.LBR into HomeDir's ULS from the installed members and the table the
// unpacker read, then has PKZIP pack it with the setup files into the distribution archive.
#pragma once

#include <string_view>

#include "common/text.h"
#include "platform/dos/dos_files.h"

// The archive's comment: seven lines, each ended by CR LF.
inline constexpr std::string_view ArchiveCommentText =
    "\r\n"
    "\r\n"
    " ***************  Make $$$ by passing this program along!!!  ***************\r\n"
    " Quillmoor's FREE Comm Package with 19 internal protocols including Zmodem!\r\n"
    " File finder,  cut and paste upload and download buffers,  28.8 V.fast, Fifos\r\n"
    " and 115,200 bps support. 50 line color VGA mode only.\r\n"
    "\r\n";

// True when the archive exists after the archiver has run.
bool BuildArchive();

// The parts of it: the two version characters around the first '.' of VersionText; the
// library file alone (true when it exists afterwards); the member data of the open library.
Text<2> VersionDigits();
bool WriteLibraryFile();
void StoreMembers(DosFile& library);
