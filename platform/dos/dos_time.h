// The packed DOS date and time (local time, two-second steps) and host time.
#pragma once

#include <cstdint>

// Packed DOS date and time (local time) to and from host time.
std::uint32_t DosStampFromTime(long long unixSeconds);
long long DosTimeFromStamp(std::uint32_t stamp);
