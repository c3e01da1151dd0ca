// CRC-32 of the ZIP format (zlib's crc32) on the processor's carry-less multiply where it has
// one: the deflating threads compute one for every chunk, and zlib's table method takes about
// a hundredth of their time.
#pragma once

#include <cstddef>
#include <cstdint>

// As zlib's crc32(crc, data, len): crc is the value so far (0 to begin), the value after the
// bytes is returned.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t len);
