// The drive table picker's time per key over a long list.
#pragma once

#include <string>

// Makes a tree in `work` that the scan records as `entries` directories (the root, C:\BBS and
// C:\BBS\SUPP among them), scans it with the real scanner and drives the real picker over it
// with `moves` cursor moves and the other keys: in-process without a terminal, in-process with
// the presenter on a pseudo-terminal, and the real kxsetup on a pseudo-terminal. Prints the
// figures; false when a target is missed. On the pty kxsetup's main thread and cat are held
// to one processor and the harness to another, unless keysFree.
bool PickerTimeBench(const std::string& work, int entries, int moves, bool keysFree = false);
