// Putting written files on the disk for good: a file's data before it is renamed over its
// name, and a directory whose entries changed, so that what a step reports done survives a
// power cut. The directories of a step are noted and synced together in sync_pool.h.
#pragma once

#include <string>

// fsync of a file (EINTR tried again): false with errno set.
bool HostSyncFile(int fd);
// fsync of one directory (EINTR tried again): false with errno set. A file system that cannot
// sync a directory is no failure.
bool HostSyncDirectory(const std::string& dir);
