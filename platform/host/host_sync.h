// Putting written files on the disk for good: a file's data before it is renamed over its
// name, and the directories whose entries changed once per step, so that what a step
// reports done survives a power cut.
#pragma once

#include <string>

// fsync of a file (EINTR tried again): false with errno set.
bool HostSyncFile(int fd);
// Notes a directory whose entries a rename or a create changed ("" is the root; at most 16 at
// a time, a 17th is synced at once).
void HostNoteDirectory(const std::string& dir);
// fsyncs each noted directory once and forgets them: false with errno set when one failed
// (the rest are synced all the same). A file system that cannot sync a directory is no
// failure.
bool HostSyncDirectories();
// fsync of one directory now, as HostSyncDirectories does it.
bool HostSyncDirectory(const std::string& dir);
