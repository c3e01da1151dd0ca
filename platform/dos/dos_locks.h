// One writer at a time in a directory named by a DOS path.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos.h"

// Takes the advisory lock of a directory (a DOS path) for this process, as LockHostDirectory
// does for its host directory: 0 when taken or already held (then with the host directory in
// hostDir), 33 when another process holds it, another DOS error when the path is no directory
// (nothing held then). How many are held and letting go of them: HostLocksHeld and
// UnlockHostDirectories.
int DosLockDirectory(std::string_view path, std::string& hostDir);
