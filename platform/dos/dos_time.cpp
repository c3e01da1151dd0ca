// The packed DOS date and time (local time, two-second steps) and host time.
#include <ctime>

#include "platform/dos/dos_time.h"

std::uint32_t DosStampFromTime(long long unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0x00210000u;
  int year = tm.tm_year + 1900;
  // DOS counts from 1980 to 2107; what lies outside is held at the ends.
  if (year < 1980) return 0x00210000u;
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                       (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                       static_cast<std::uint32_t>(tm.tm_mday);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
  std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                       (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(sec / 2);
  return (date << 16) | time;
}

long long DosTimeFromStamp(std::uint32_t stamp) {
  unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  struct tm tm {};
  tm.tm_year = static_cast<int>(80 + (date >> 9));
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_sec = static_cast<int>((time & 31) * 2);
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}
