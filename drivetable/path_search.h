// Finding a directory in the picker's list: the next entry whose DOS path holds a text.
#pragma once

#include <cstdint>
#include <string_view>

// The first entry after `current` (1 to count) whose path contains `needle`, case not
// mattering, going on from entry 1 after the last and ending with `current` itself; 0 when
// none does or the needle is empty. Reads the work file in runs and keeps nothing of it.
std::int32_t FindEntryAfter(std::int32_t current, std::int32_t count, std::string_view needle);
// Whether a DOS path contains the needle, letters compared without case.
bool PathContains(std::string_view path, std::string_view needle);
