// A host directory removed with everything below it, as a scratch directory is at its end.
#pragma once

#include <string>

// Removes the directory and what it holds, links removed and never followed; whatever cannot be
// removed stays. True if the directory is gone.
bool RemoveTree(const std::string& dir);
