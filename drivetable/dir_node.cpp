/*
 * Hands out tree nodes from chunks of 1024 linked newest to oldest, so a release walks the chunks
 * and needs no intact tree. The node count and HeapBytes run on across releases, while HeldBytes
 * drops to zero with each one.
 */
#include "drivetable/dir_node.h"
#include "platform/runtime/fatal_error.h"

#include <new>

namespace {
constexpr std::size_t ChunkNodes = 1024;

struct NodeChunk {
  NodeChunk* Previous;
  DirNode Nodes[ChunkNodes];
};

NodeChunk* Chunk = nullptr;
// Starts as full, so that the first request allocates a chunk.
std::size_t UsedInChunk = ChunkNodes;
std::size_t Nodes = 0;
std::size_t HeapBytes = 0;
std::size_t HeldBytes = 0;
}  // namespace

DirNode* NewDirNode(const Text<80>& name) {
  if (UsedInChunk == ChunkNodes) {
    NodeChunk* fresh = new (std::nothrow) NodeChunk{};
    if (!fresh) RuntimeError(RtHeapExhausted);
    fresh->Previous = Chunk;
    Chunk = fresh;
    UsedInChunk = 0;
    HeapBytes += sizeof(NodeChunk);
    HeldBytes += sizeof(NodeChunk);
  }
  DirNode* node = &Chunk->Nodes[UsedInChunk++];
  node->Name = name;
  ++Nodes;
  return node;
}

void ReleaseDirNodes() {
  while (Chunk) {
    NodeChunk* previous = Chunk->Previous;
    delete Chunk;
    Chunk = previous;
  }
  // With no chunk left, the index must read as full again, or the next NewDirNode would index
  // through null.
  UsedInChunk = ChunkNodes;
  HeldBytes = 0;
}

std::size_t DirNodeCount() { return Nodes; }
std::size_t DirNodeHeapBytes() { return HeapBytes; }
std::size_t DirNodeHeldBytes() { return HeldBytes; }
