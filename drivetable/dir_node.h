// Nodes of the directory tree the scanner builds. They are given back all at once, when the
// next scan starts, so they come from a chunked arena of fixed records: a node costs its own
// size and nothing more.
#pragma once

#include <cstddef>

#include "common/text.h"

// The DOS name field of a directory search holds at most 13 bytes (8.3 is 12), so a
// backslash and the name fit 14 characters. Names are made in a text of capacity 80, which
// cuts them there, and then kept here: nothing DOS can deliver is cut by the smaller field.
constexpr std::size_t DirNodeNameCapacity = 14;

struct DirNode {
  Text<DirNodeNameCapacity> Name;  // "\" + name; empty for the root
  DirNode* FirstChild = nullptr;
  DirNode* NextSibling = nullptr;
};

// A new node with the given name and no links; an exhausted heap ends the program.
DirNode* NewDirNode(const Text<80>& name);
// Gives back every node made so far; none of them may be used after.
void ReleaseDirNodes();
// Nodes made since the program started, the bytes taken from the heap for them, and the
// bytes of those still held.
std::size_t DirNodeCount();
std::size_t DirNodeHeapBytes();
std::size_t DirNodeHeldBytes();
