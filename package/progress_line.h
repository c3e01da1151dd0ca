// The line that the unpacker and the builder redraw in place after every block of a member.
#pragma once

#include <cstdint>

#include "package/library_format.h"

void DrawProgressLine(const LibraryEntry& entry, std::int64_t done);
// The progress lines the blocks of one copy run would have drawn, the count going from
// `before` (a whole number of blocks) to `after`: one per whole block, one for a part block at
// the end; a run that moved nothing draws one line when `drawEmpty` is set.
void DrawProgressLinesOfRun(const LibraryEntry& entry, std::int64_t before, std::int64_t after,
                            bool drawEmpty);
