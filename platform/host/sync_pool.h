// Syncs that overlap: a few threads that put files and directories on the disk while the
// program goes on. A cache flush costs the same for one file as for several that reach the
// disk together, so files handed over one after another share the flushes their syncs wait
// for.
#pragma once

#include <string>
#include <vector>

// What became of one job handed over, in the order they were handed over.
struct SyncPoolResult {
  std::string temp;       // the file's temporary name ("" for a directory or a file in place)
  std::string target;     // the name it was to take, or the directory synced
  int err = 0;            // 0: synced (and renamed); else the errno of the call that failed
  bool atRename = false;  // err came from the rename, not from the sync or the close
};

// Hands over an open file: fsync, close, then rename temp over target (no rename when temp is
// empty). A file whose sync, close or rename failed is not renamed, and its temporary is
// removed. The descriptor is the pool's from here on. The jobs run in any order: a caller with a
// second file for a name that one handed over is still to take waits for the first.
void SyncPoolFile(int fd, const std::string& temp, const std::string& target);
// Hands over a directory to fsync (as HostSyncDirectory does it).
void SyncPoolDirectory(const std::string& dir);
// Whether a file handed over is to take this host name and has not been waited for.
bool SyncPoolHolds(const std::string& target);
// Whether anything handed over has not been waited for.
bool SyncPoolBusy();
// Waits for everything handed over and gives what became of each, oldest first.
std::vector<SyncPoolResult> SyncPoolWait();

// Notes a directory whose entries a rename or a create changed ("" is the root; at most 16 at
// a time, a 17th is synced at once).
void HostNoteDirectory(const std::string& dir);
// fsyncs each noted directory once, all of them at the same time, and forgets them: false
// with errno set when one failed (the rest are synced all the same). A file system that
// cannot sync a directory is no failure. No file handed over may be outstanding then: its
// result would be lost (DosCommitDirectories waits for them first).
bool HostSyncDirectories();
