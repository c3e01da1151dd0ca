// The bytes are folded 64 at a time into four 128-bit remainders by carry-less multiplies with
// x^(512±32) mod P, those into one, and the last 128 bits reduced to 32 by Barrett's method;
// the tail of under 16 bytes goes to zlib. The constants are the usual ones for the reflected
// polynomial 0xEDB88320: powers of x modulo P for folding across 512 and 128 bits and for the
// last 64, then P and floor(x^64 / P) for Barrett's step.
#include "tools/pkzip/crc32_fold.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KX_CRC32_FOLD 1
#endif

namespace {

#ifdef KX_CRC32_FOLD

constexpr std::size_t FoldMin = 64;

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The raw remainder (no inversions) of len bytes, len a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldRaw(std::uint32_t raw, const std::uint8_t* p,
                                                               std::size_t len) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(raw)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  len -= 64;
  for (; len >= 64; p += 64, len -= 64) {
    x0 = Fold(x0, k1k2, Load(p));
    x1 = Fold(x1, k1k2, Load(p + 16));
    x2 = Fold(x2, k1k2, Load(p + 32));
    x3 = Fold(x3, k1k2, Load(p + 48));
  }
  __m128i x = Fold(x0, k3k4, x1);
  x = Fold(x, k3k4, x2);
  x = Fold(x, k3k4, x3);
  for (; len >= 16; p += 16, len -= 16) x = Fold(x, k3k4, Load(p));

  // 128 bits to 64, 64 to 32, then Barrett.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x10), _mm_srli_si128(x, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00), _mm_srli_si128(x, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

std::uint32_t Zlib(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
  // zlib takes at most a uInt at a time.
  while (len > 0) {
    std::size_t n = len > 0x40000000u ? 0x40000000u : len;
    crc = static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
    p += n;
    len -= n;
  }
  return crc;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t len) {
#ifdef KX_CRC32_FOLD
  if (len >= FoldMin && CanFold()) {
    std::size_t bulk = len & ~static_cast<std::size_t>(15);
    crc = ~FoldRaw(~crc, data, bulk);
    data += bulk;
    len -= bulk;
  }
#endif
  return Zlib(crc, data, len);
}
