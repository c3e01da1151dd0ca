/*
 * Turns a library's bytes into a list of members and builds such bytes from a list. ReadLibrary
 * takes the count from the first record, then walks the table and the data behind it in step. No
 * record holds an offset: a member starts where the sizes before it add up to, so table order and
 * data order must agree, as LibraryBytes lays them out.
 */
#include "tests/support/library.h"

#include <algorithm>
#include <stdexcept>

#include "package/library_format.h"

namespace kxtest {

std::string LibraryMember::HostName() const {
  std::string host = name;
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

std::size_t LibraryDataOffset(std::size_t members) { return LibraryEntrySize * (members + 1); }

std::vector<LibraryMember> ReadLibrary(std::string_view library) {
  auto entry = [&](std::size_t index) {
    std::size_t at = index * LibraryEntrySize;
    if (at + LibraryEntrySize > library.size()) throw std::runtime_error("library table cut short");
    LibraryEntry e;
    DecodeLibraryEntry(reinterpret_cast<const std::uint8_t*>(library.data() + at), e);
    return e;
  };
  int count = LibraryHeaderCount(entry(0));
  if (count < 0) throw std::runtime_error("library with a negative count");
  std::vector<LibraryMember> out;
  // With 45-byte records, two members put the first data byte at 45 * 3 = 135.
  std::size_t data = LibraryDataOffset(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    LibraryEntry e = entry(static_cast<std::size_t>(i));
    // Going through uint32 keeps a negative size from being sign-extended: -1 becomes 4294967295,
    // which the check below rejects.
    auto size = static_cast<std::size_t>(static_cast<std::uint32_t>(e.size));
    if (data + size > library.size()) throw std::runtime_error("library member cut short");
    out.push_back({std::string(LibraryEntryName(e)), std::string(library.substr(data, size))});
    data += size;
  }
  return out;
}

// A nameLength of 0 or more is stored even when it contradicts the name, so a fixture can hold a
// malformed record. A size of 300 (0x12C) is stored as 2C 01 00 00.
std::string LibraryRecord(std::string_view name, std::uint32_t size, int nameLength, char fill) {
  std::string r(1, static_cast<char>(nameLength < 0 ? name.size() : static_cast<std::size_t>(nameLength)));
  std::string field(name.substr(0, 40));
  field.resize(40, fill);
  r += field;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((size >> (8 * i)) & 0xFF);
  return r;
}

std::string LibraryBytes(const std::vector<LibraryMember>& members, std::string_view headerName) {
  std::string lib = LibraryRecord(headerName, static_cast<std::uint32_t>(members.size()));
  for (const LibraryMember& m : members)
    lib += LibraryRecord(m.name, static_cast<std::uint32_t>(m.data.size()));
  for (const LibraryMember& m : members) lib += m.data;
  return lib;
}

}  // namespace kxtest
