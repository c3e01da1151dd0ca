// Package libraries in the tests: members read out of a library through the program's own
// record format, and libraries made byte by byte as fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxtest {

struct LibraryMember {
  std::string name;  // as DOS spells it, "DOCS\README.TXT"
  std::string data;
  // The name with '/' between its components, as the host spells it below a directory.
  std::string HostName() const;
};

// The members of a library, in the order of its table; throws when the table or a member
// runs past the end.
std::vector<LibraryMember> ReadLibrary(std::string_view library);
// Where the members' bytes start: after the header and one record per member.
std::size_t LibraryDataOffset(std::size_t members);

// One 45-byte record: length byte (the name's length unless given), 40 name bytes (the name,
// then fill), 4 size bytes, little-endian.
std::string LibraryRecord(std::string_view name, std::uint32_t size, int nameLength = -1, char fill = '\0');
// The header (its count in the size field, an optional name), a record per member, their bytes.
std::string LibraryBytes(const std::vector<LibraryMember>& members, std::string_view headerName = {});

}  // namespace kxtest
