/*
 * Defines the shared table and its count, zero until a library's header is read.
 */
#include "package/library_table.h"

std::array<LibraryEntry, LibrarySlots> LibraryTable{};
std::int16_t MemberCount = 0;
