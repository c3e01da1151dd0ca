// The archiver's CRC-32 against zlib's: every length up to a few hundred bytes at every
// alignment, large buffers, any value to go on from, and a buffer taken in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tools/pkzip/crc32_fold.h"

namespace {

// The length is narrowed to zlib's uInt, which is wide enough for the few megabytes used here.
std::uint32_t ZlibCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::vector<std::uint8_t> Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

}  // namespace

TEST(Crc32Fold, IsZlibsOnEveryShortLengthAtEveryAlignment) {
  std::vector<std::uint8_t> buf = Random(700, 1);
  // Sixteen offsets in a row meet every alignment modulo 16, wherever the buffer itself begins.
  // Length 0 is included and has to hand the start value back.
  for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    for (std::size_t off = 0; off < 16; ++off) {
      for (std::size_t len = 0; off + len <= 680; ++len) {
        ASSERT_EQ(Crc32(start, buf.data() + off, len), ZlibCrc(start, buf.data() + off, len))
            << "start " << start << ", offset " << off << ", length " << len;
      }
    }
  }
}

TEST(Crc32Fold, IsZlibsOnLargeBuffersAndInPieces) {
  // The odd 77 bytes past 4 MiB leave a tail that does not fill a 16-byte block.
  std::vector<std::uint8_t> buf = Random((4 << 20) + 77, 2);
  std::uint32_t whole = ZlibCrc(0, buf.data(), buf.size());
  EXPECT_EQ(Crc32(0, buf.data(), buf.size()), whole);
  EXPECT_EQ(Crc32(0, buf.data() + 3, buf.size() - 3), ZlibCrc(0, buf.data() + 3, buf.size() - 3));
  std::vector<std::uint8_t> zeros(1 << 20, 0), ones(1 << 20, 0xFF);
  EXPECT_EQ(Crc32(0, zeros.data(), zeros.size()), ZlibCrc(0, zeros.data(), zeros.size()));
  EXPECT_EQ(Crc32(7, ones.data(), ones.size()), ZlibCrc(7, ones.data(), ones.size()));

  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < buf.size();) {
      // A piece may be empty, which must leave the CRC as it is; the last one is cut to what
      // remains.
      std::size_t n = std::min<std::size_t>(buf.size() - at, rng() % 200000);
      // The result of one piece is the start value of the next, so any split has to end at the CRC
      // of the whole.
      crc = Crc32(crc, buf.data() + at, n);
      at += n;
    }
    ASSERT_EQ(crc, whole) << "pieces, round " << i;
  }
}
