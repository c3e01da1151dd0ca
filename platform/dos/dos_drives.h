// DOS drives on host directories: mounting them, the current drive and the current
// directories.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos.h"

// Mounts the drives of a KXSETUP_DRIVES value (empty: C on the host's current directory) and
// sets the current drive and directories from the host's current directory. Items L=DIR are
// separated by ';'; in DIR "\;" stands for ';' and "\\" for '\'. False with a message for a
// malformed value or a missing directory.
bool DosMountDrives(std::string_view setting, std::string_view lastDrive, std::string& error);
// The value of KXSETUP_DRIVES that describes the mounted drives (for child programs), each ';'
// and '\' of a directory escaped by a backslash, so that the child mounts the same ones.
std::string DosDrivesSetting();
// Host directory a drive is mounted on; empty when the letter (0 = A) is not mounted.
std::string DosDriveRoot(int drive);

int DosGetDrive();              // 19h: current drive, 0 = A
int DosSelectDrive(int drive);  // 0Eh: makes drive current if mounted; returns LASTDRIVE
int DosLastDrive();
// 47h: current directory of a drive (0 = default, 1 = A) without drive and leading '\'.
int DosGetCurDir(int drive, std::string& path);
int DosChDir(std::string_view path);  // 3Bh; a drive in the path changes that drive's directory
