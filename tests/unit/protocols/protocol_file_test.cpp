/*
 * Compares the five-record protocol table with literal rows, then tests the 48-bit real format
 * that its factor fields hold. Encoder results are set against a second calculation through frexp
 * and ldexp, since round trips alone would miss an error shared by both directions.
 */
#include "protocols/protocol_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Field(const std::uint8_t* at) {
  return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
}

// The 48-bit real worked out with the maths library: m = (1 + f / 2^39) * 2^(e - 129).
std::array<std::uint8_t, 6> Real48ByArithmetic(double value) {
  std::array<std::uint8_t, 6> b{};
  // Negative zero compares equal to zero, so it too gives six zero bytes with no sign bit.
  if (value == 0) return b;
  int exp = 0;
  double frac = std::frexp(std::fabs(value), &exp);
  // frexp gives 0.5 up to 1, doubled here to 1 up to 2. For 0.75, f is 2^38 and e is 128, which
  // ends as 80 00 00 00 00 40.
  auto f = static_cast<std::uint64_t>(std::llround(std::ldexp(frac * 2 - 1, 39)));
  int e = exp - 1 + 129;
  // Rounding can reach 2^39, one bit too many: 2 - 2^-40 gives 2^39 - 0.5, which rounds up and
  // becomes exactly 2.0 with exponent byte 130.
  if (f >> 39) {
    f = 0;
    ++e;
  }
  // Exponent byte 0 stands for zero, so 2^-129 vanishes while 2^-128 keeps exponent 1.
  if (e <= 0) return b;
  // Values too large keep their fraction; only the exponent is held at 255.
  b[0] = static_cast<std::uint8_t>(e > 255 ? 255 : e);
  for (int i = 0; i < 5; ++i) b[1 + i] = static_cast<std::uint8_t>(f >> (8 * i));
  if (value < 0) b[5] |= 0x80;
  return b;
}

}  // namespace

TEST(ProtocolFile, FiveRecordsAsTabled) {
  auto bytes = ProtocolFileBytes();
  ASSERT_EQ(bytes.size(), 815u);
  struct Row {
    const char* name;
    const char* send;
    const char* receive;
    std::array<std::uint8_t, 6> factor;
    std::array<std::uint8_t, 8> switches;
  };
  const std::string dsz = "DSZ port %1 speed %2 D handshake both ";
  const Row rows[5] = {
      {"Jmodem 8K",
       "JMODEM S%1 %5",
       "JMODEM R%1 %5",
       {0x80, 0xE1, 0x7A, 0x14, 0xAE, 0x47},
       {0, 0, 0, 1, 1, 1, 0, 1}},
      {"DSZ Zmodem", "sz-r %5", "rz-ry %4", {0x80, 0, 0, 0, 0, 0x40}, {0, 1, 1, 1, 1, 1, 0, 1}},
      {"DSZ MobyTurbo", "sz-mr %5", "rz-mry %4", {0x80, 0, 0, 0, 0, 0x40}, {0, 1, 1, 1, 1, 1, 0, 1}},
      {"DSZ TrueYmdm", "sb-k %5", "rb-y %4", {0x80, 0x1F, 0x85, 0xEB, 0x51, 0x38}, {0, 1, 1, 1, 1, 1, 0, 1}},
      {"DSZ Ymodem-G", "sb %5", "rb-gy %4", {0x80, 0x3D, 0x0A, 0xD7, 0xA3, 0x50}, {1, 1, 1, 1, 1, 1, 0, 1}},
  };
  for (int i = 0; i < 5; ++i) {
    // Each record is 163 bytes: texts at 0, 14 and 75, the real at 149, eight switches from 155 to
    // 162.
    const std::uint8_t* r = bytes.data() + i * 163;
    EXPECT_EQ(Field(r), rows[i].name);
    std::string prefix = i == 0 ? "" : dsz;
    EXPECT_EQ(Field(r + 14), prefix + rows[i].send);
    EXPECT_EQ(Field(r + 75), prefix + rows[i].receive);
    EXPECT_EQ(r[136], 0);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(r[149 + k], rows[i].factor[static_cast<std::size_t>(k)]) << i << " " << k;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r[155 + k], rows[i].switches[static_cast<std::size_t>(k)]);
    // Bytes behind each text's length are zero.
    for (int k = 1 + r[0]; k < 14; ++k) EXPECT_EQ(r[k], 0);
    for (int k = 15 + r[14]; k < 75; ++k) EXPECT_EQ(r[k], 0);
  }
  EXPECT_EQ(bytes[0], 9);
  EXPECT_EQ(bytes[163], 10);
  // The 38-character prefix plus the seven of "sz-r %5".
  EXPECT_EQ(bytes[163 + 14], 45);
}

TEST(ProtocolFile, RealFormatRoundTrips) {
  for (double v : {0.0, 1.0, -2.5, 0.78, 0.815, 1e10, 3.0e-5}) {
    // Half a unit of the 39-bit fraction is about 9e-13 relative, inside the bound; for 0.0 the
    // bound is zero, so the match must be exact.
    EXPECT_NEAR(DecodeReal48(EncodeReal48(v)), v, std::abs(v) * 1e-11);
  }
  EXPECT_EQ(EncodeReal48(1.0), (std::array<std::uint8_t, 6>{0x81, 0, 0, 0, 0, 0}));
  EXPECT_EQ(EncodeReal48(-1.0)[5], 0x80);
}

TEST(ProtocolFile, RealFormatAsArithmeticGivesIt) {
  // Rounding half up and its carry into the exponent, the ends of the real's range, values
  // below it, denormals, and random doubles of every exponent the real can hold.
  std::vector<double> values = {0.78, 0.75, 0.72,  0.815,  -0.0,
                                0.5,  1.5,  1e300, 1e-300, std::numeric_limits<double>::denorm_min()};
  for (int e : {-40, -41}) values.push_back(2.0 - std::ldexp(1.0, e));
  values.push_back(1.0 + std::ldexp(1.0, -40));
  for (int e : {-128, -129, 126, 127}) values.push_back(std::ldexp(1.0, e));
  values.push_back(std::ldexp(1.9999, 126));
  std::mt19937_64 random(25);
  // With 129 added these give exponent bytes from -6 to 259, past both ends.
  std::uniform_int_distribution<int> exponents(-135, 130);
  std::uniform_real_distribution<double> fractions(1.0, 2.0);
  for (int i = 0; i < 20000; ++i) {
    double v = std::ldexp(fractions(random), exponents(random));
    values.push_back(i % 2 ? v : -v);
  }
  for (double v : values) {
    auto bytes = EncodeReal48(v);
    ASSERT_EQ(bytes, Real48ByArithmetic(v)) << v;
    if (bytes[0] == 0) continue;
    std::uint64_t f = 0;
    for (int i = 0; i < 5; ++i) f |= static_cast<std::uint64_t>(bytes[1 + i]) << (8 * i);
    double back = std::ldexp(1.0 + std::ldexp(static_cast<double>(f & ((std::uint64_t{1} << 39) - 1)), -39),
                             bytes[0] - 129);
    ASSERT_EQ(DecodeReal48(bytes), (bytes[5] & 0x80) ? -back : back) << v;
  }
}
