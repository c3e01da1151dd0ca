// The generated trees of the drive table benchmarks.
#pragma once

#include <string>

// Makes `count` directories below root (which must exist): up to 100 on the root, the rest
// shared evenly below them, one level deep while that needs at most 999 names per directory
// and two levels deep beyond. Names are 8.3 and every path stays within the 32 characters the
// scan records (C:\T000\S000.DIR\U000.DIR is 25). Returns the number made, or -1 when a
// directory cannot be made. Each directory made gets `files` empty files F000.TXT ... (the
// root gets none).
int MakeTree(const std::string& root, int count, int files = 0);
