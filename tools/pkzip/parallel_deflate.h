// Deflating a member on the machine's cores: the file is cut into chunks that are deflated at
// once, each primed with the 32 KiB before it, and joined into one deflate stream.
#pragma once

#include <zip.h>
#include <cstddef>
#include <cstdint>

// Chunks of at most this many bytes are deflated apart; every chunk but the last ends on a
// byte boundary after an empty stored block, so their outputs join into one stream.
constexpr std::uint32_t DeflateChunkSize = 128 * 1024;

// Toward the end of a file the chunks get smaller: once the rest would give each thread fewer
// than two whole chunks, a chunk takes a share of it, never less than this. The threads then run
// out of work together instead of all but one waiting on the last whole chunks.
constexpr std::uint32_t DeflateMinChunkSize = 16 * 1024;

// The bytes the next chunk takes, with left bytes to go by the file's size when it was opened
// (0: unknown, it has grown) and this many threads deflating.
constexpr std::size_t DeflateChunkWanted(std::uint64_t left, unsigned threads) {
  if (threads < 2 || left == 0) return DeflateChunkSize;
  std::uint64_t share = left / (2 * std::uint64_t{threads});
  return share >= DeflateChunkSize      ? DeflateChunkSize
         : share <= DeflateMinChunkSize ? DeflateMinChunkSize
                                        : static_cast<std::size_t>(share);
}

// At most this many chunks are held at once, read and deflated: the memory stays bounded
// (at most 0.3 MiB a chunk, 0.23 MiB for text) whatever the size of the file.
constexpr unsigned DeflateMaxChunksHeld = 40;
// The most threads that deflate.
constexpr unsigned DeflateMaxThreads = 16;

// A libzip source that delivers the file's bytes already deflated (zlib, level 6), with their
// size and CRC-32 once read, so that libzip stores them as they are. With one processor (or
// one chunk) it deflates in a single pass, as libzip itself would. It owns fd and closes it
// when freed. Null with the archive's error set when it cannot be made. A file under 4 GiB
// when the source is made that grows past 4 GiB while read fails the read, *grew set.
zip_source_t* ParallelDeflateSource(zip_t* za, int fd, bool* grew = nullptr);

// How many threads deflate: the cores this process may run on, at most DeflateMaxThreads.
unsigned DeflateThreads();
