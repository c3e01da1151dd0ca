// The read-ahead of a walk over a drive's tree (DosWalkAheadBegin, dos_find.h): the listings a
// walk's searches will ask for next, made by worker threads in the walk's own order, each
// directory opened relative to its parent. Internal to the searches (dos_find.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/dos/dos_walk_listing.h"

// The work of the read-ahead, in the walk's order: runs of a listing's subdirectories still to
// be listed, and the directories being listed, in their places.
struct AheadWork {
  AheadDir* dir = nullptr;  // a run: the directory whose subdirectories wait; else the one being listed
  std::uint32_t from = 0, to = 0;
  bool run = false;
};

// One directory's listing, as the walk's search delivers it. Written by the thread that lists
// it, read by the walk once it is done.
struct AheadDir {
  AheadDir* parent = nullptr;
  std::uint32_t index = 0;  // its entry in the parent's listing
  int depth = 0;            // 0: the drive's root
  int dosLength = 1;        // of its DOS path: "\" for the root, "\BBS" ...
  int openError = 0;        // the DOS error of a search that could not open it
  bool again = false;       // the open failed for want of descriptors: opened again at its turn
  bool listed = false;      // find first would have delivered an entry
  int endErrno = 0;         // what ended the listing early (0: its end)
  bool known = false;       // dev, ino, mount: the host's identity of it
  std::uint64_t dev = 0, ino = 0, mount = 0;
  std::vector<WalkEntry> entries;
  // Under the read-ahead's lock, but for the two the walk reads or writes without it.
  std::atomic<bool> done{false};         // listed (or failed)
  bool taken = false;                    // handed to the walk
  bool passed = false;                   // the walk has gone on past it
  std::atomic<bool> inSlot{false};       // a search's transfer area delivers its entries
  int fd = -1;                           // kept open while subdirectories remain to be opened from it
  int openers = 0;                       // ... so many: runs of it waiting, children being opened
  int liveChildren = 0;                  // records of its subdirectories not yet given back
  std::uint32_t nextTake = 0;            // the walk's next subdirectory of it
  bool counted = false;                  // made ahead of the walk (it counts against the window)
  std::size_t bytes = 0;                 // ... with so many bytes
  std::list<AheadWork>::iterator place;  // while a worker lists it, then while its run lasts
  bool hasRun = false;                   // its subdirectories wait in the work
  AheadDir* prevAll = nullptr;
  AheadDir* nextAll = nullptr;
};

// DosWalkAheadBegin, DosWalkAheadSetThreads, DosWalkAheadSetCold (dos_find.h); whether a
// read-ahead is wanted.
void AheadBegin();
void AheadSetThreads(int n);
void AheadSetCold(bool cold);
bool AheadWanted();
// The listing of a drive's root: a new read-ahead for that drive. Null when none is wanted.
AheadDir* AheadStartDrive(int drive, const std::string& rootHost);
// The listing of the directory below the drive's root given by its DOS components, which the
// walk asks for next. Null when the read-ahead does not know it (then it ends, and the search
// lists it itself).
AheadDir* AheadTake(int drive, const std::vector<std::string>& dirs);
// A search no longer delivers the entries of a listing.
void AheadSlotDone(AheadDir* d);
// Stops the workers and gives back every listing and descriptor (no search may deliver one).
void AheadEnd();
// AheadEnd, and no read-ahead until the next DosWalkAheadBegin.
void AheadStop();
