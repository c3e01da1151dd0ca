// One writer at a time in a host directory: advisory locks this process holds.
#pragma once

#include <cstddef>
#include <string>

// Takes the lock of a host directory for this process, so that another run about to write
// there is turned away; the kernel drops it when the process ends, however it ends, and
// children do not inherit it. A directory that may be written but not listed is locked through
// the file .kxsetup.lock in it (made when missing); a run that can list it takes that file's
// lock too when it is there. 0 when taken, already held, or when the file system has no locks
// (the run goes on unguarded); EWOULDBLOCK when another process holds it; ENOENT or ENOTDIR for
// no directory; another errno when it could be locked neither way (nothing held then: the
// caller must not write there unguarded). Taking it removes the temporaries that dead writers
// left in the directory.
int LockHostDirectory(const std::string& hostDir);
// How many locks are held; UnlockHostDirectories(n) lets go of all taken after the first n.
std::size_t HostLocksHeld();
void UnlockHostDirectories(std::size_t keep);
