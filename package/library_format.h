// The package library: a table of 45-byte records (a header, then one per member) followed by
// the members' bytes. Records are read and written byte by byte, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t LibraryEntrySize = 45;
constexpr std::size_t LibraryNameWidth = 40;
constexpr int LibraryMaxMembers = 30;
constexpr int LibrarySlots = LibraryMaxMembers + 1;
// Member data moves in blocks of this size, through one buffer.
constexpr std::size_t CopyBlockSize = 32768;

struct LibraryEntry {
  std::uint8_t nameLength = 0;
  // Bytes past nameLength mean nothing but are carried unchanged.
  std::array<char, LibraryNameWidth> nameChars{};
  std::int32_t size = 0;  // the header keeps the member count here
};

void DecodeLibraryEntry(const std::uint8_t* bytes, LibraryEntry& entry);
void EncodeLibraryEntry(const LibraryEntry& entry, std::uint8_t* bytes);

// The member count of a header: the low 16 bits of its size field, signed.
std::int16_t LibraryHeaderCount(const LibraryEntry& header);
bool LibraryCountAccepted(int count);

// The significant part of a member name (cut at the field width for a length above 40).
std::string_view LibraryEntryName(const LibraryEntry& entry);

// Why a member record is refused; None when it is fine.
enum class LibraryFault { None, NameTooLong, NegativeSize, NotRelative };
LibraryFault CheckLibraryEntry(const LibraryEntry& entry);
const char* LibraryFaultText(LibraryFault fault);

// The DOS path a member name resolves to below the home directory, as DOS reads it: '\' and
// '/' both separate, empty and "." components go, "NAME." is NAME, letters upper-cased.
std::string LibraryDosPath(std::string_view name);
// Whether two member names name one DOS file: the same DOS path.
bool LibrarySameFile(std::string_view a, std::string_view b);
// Whether one member's DOS path is a directory on the way to the other's (A beside A\B): the
// one cannot be unpacked once the other is there.
bool LibraryFileAsDirectory(std::string_view a, std::string_view b);
// The first pair of records (numbered from 1) among count that name one file, or a file and a
// directory below it; false when none.
bool LibraryRepeatedName(const LibraryEntry* entries, int count, int& first, int& second);

// A name stays below the directory it is unpacked into: it does not start with a separator,
// holds no colon, and no component is "..". Both '\' and '/' separate, since DOS and the host
// both take '/' as one.
bool LibraryNameIsRelative(std::string_view name);
