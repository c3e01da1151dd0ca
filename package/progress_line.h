// The line that the unpacker and the builder redraw in place after every block of a member.
#pragma once

#include <cstdint>

#include "package/library_format.h"

void DrawProgressLine(const LibraryEntry& entry, std::int64_t done);
