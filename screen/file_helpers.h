// The current directory as a path ready for a name, and a file's date and time by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

void CurrentDirWithSlash(Text255& path);
// Packed DOS date (high word) and time (low word); a file that cannot be opened is passed over.
void SetFileStamp(std::string_view name, std::uint32_t stamp);
