// The board's table of outside file-transfer programs, SUPP\ZUMK.PRO.
#pragma once

#include <array>
#include <cstdint>

constexpr int ProtocolRecordSize = 163;
constexpr int ProtocolCount = 5;

// The five records as they are written (tests compare against this).
std::array<std::uint8_t, ProtocolRecordSize * ProtocolCount> ProtocolFileBytes();
void WriteProtocolFile();
// The 6-byte real format of the board's run-time: exponent biased by 129, 39-bit fraction,
// sign in the top bit of the last byte.
std::array<std::uint8_t, 6> EncodeReal48(double value);
double DecodeReal48(const std::array<std::uint8_t, 6>& bytes);
