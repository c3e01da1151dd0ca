#include "drivetable/dir_node.h"
#include "platform/runtime/fatal_error.h"

#include <new>

namespace {
constexpr std::size_t ChunkNodes = 1024;

DirNode* Chunk = nullptr;
std::size_t UsedInChunk = ChunkNodes;
std::size_t Nodes = 0;
std::size_t HeapBytes = 0;
}  // namespace

DirNode* NewDirNode(const Text<80>& name) {
  if (UsedInChunk == ChunkNodes) {
    Chunk = new (std::nothrow) DirNode[ChunkNodes];
    if (!Chunk) RuntimeError(RtHeapExhausted);
    UsedInChunk = 0;
    HeapBytes += sizeof(DirNode) * ChunkNodes;
  }
  DirNode* node = &Chunk[UsedInChunk++];
  node->Name = name;
  ++Nodes;
  return node;
}

std::size_t DirNodeCount() { return Nodes; }
std::size_t DirNodeHeapBytes() { return HeapBytes; }
