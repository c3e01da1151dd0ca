// The library table as the unpacker read it; the builder writes it back from here.
#pragma once

#include <array>
#include <cstdint>

#include "package/library_format.h"

// Slot 0 is the header as read, slots 1 ... MemberCount the member records.
extern std::array<LibraryEntry, LibrarySlots> LibraryTable;
extern std::int16_t MemberCount;
