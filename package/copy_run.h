// Member data on its way through the host: the format's rule and the progress line count in
// blocks of CopyBlockSize, but the host is asked to move runs of many blocks at once (DosCopy:
// in the kernel where that is faster, else through one page-aligned buffer), which costs it
// far less per byte than block-sized calls.
#pragma once

#include <cstddef>

#include "package/library_format.h"

constexpr std::size_t CopyRunBlocks = 32;
constexpr std::size_t CopyRunSize = CopyRunBlocks * CopyBlockSize;  // 1 MiB
// The bytes of the whole blocks among n bytes: what a block-by-block copy had written before a
// block that came out short.
constexpr std::int64_t WholeBlocks(std::size_t n) {
  return static_cast<std::int64_t>(n / CopyBlockSize * CopyBlockSize);
}
