// One kxsetup writing in a directory at a time: the lock an action takes on the directories it
// is about to write in.
#pragma once

#include <cstddef>
#include <string_view>

// Locks a directory (a DOS path) for the action about to write there: true when it holds it.
// While another kxsetup writes in it, a one-shot or unattended run ends at once with exit 75
// and a line naming the directory, before it has written anything; in a session at the menu a
// panel says so until a key and the result is false: the action then does nothing and gives
// back what it locked. So it is, with a line saying why, when no lock can be taken on it at all
// (a directory that may be neither listed nor written in): never written in unguarded. A
// directory that is not there is passed over: the action finds that out itself. What an
// action locked goes back with ReleaseWriterLocks(WriterLocksHeld() as it was at the start), so
// that a run waiting at the menu holds nothing.
[[nodiscard]] bool LockDirectoryForWriting(std::string_view dosDir);
std::size_t WriterLocksHeld();
void ReleaseWriterLocks(std::size_t keep);
