// Start of a bundled tool on the host: the DOS machine's drives and command tail, nothing of
// the screen, so that a tool loads none of the terminal's code.
#pragma once

// Only the drives (KXSETUP_DRIVES, KXSETUP_LASTDRIVE) and the command tail from argv[1..].
// A bad setting: message on stderr and exit 64.
void PlatformStartTool(int argc, char** argv);

// A file-size limit is a write that comes back short (error 101 where the program checks it),
// as a full disk is, never a signal that ends the program half-way.
void ShortWritesAtTheFileSizeLimit();
