// One writer at a time in a host directory: advisory locks this process holds.
#pragma once

#include <cstddef>
#include <string>

// Takes the lock of a host directory for this process, so that another run about to write
// there is turned away; the kernel drops it when the process ends, however it ends, and
// children do not inherit it. 0 when taken, already held, or when the file system has no
// locks (the run goes on unguarded); EWOULDBLOCK when another process holds it; another errno
// when the directory cannot be opened. Taking it removes the temporaries that dead writers
// left in the directory.
int LockHostDirectory(const std::string& hostDir);
// How many locks are held; UnlockHostDirectories(n) lets go of all taken after the first n.
std::size_t HostLocksHeld();
void UnlockHostDirectories(std::size_t keep);
