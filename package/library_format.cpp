/*
 * Converts library records to and from their stored bytes and judges the member names in them.
 * Decoding takes any bit pattern, so a record has to pass CheckLibraryEntry before its name or
 * size is relied on. Name comparisons go through LibraryDosPath, which brings different spellings
 * of a path to one form. No state is kept between calls.
 */
#include "package/library_format.h"

#include <string>

namespace {
constexpr std::size_t SizeOffset = 1 + LibraryNameWidth;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

void DecodeLibraryEntry(const std::uint8_t* bytes, LibraryEntry& entry) {
  entry.nameLength = bytes[0];
  for (std::size_t i = 0; i < LibraryNameWidth; ++i) entry.nameChars[i] = static_cast<char>(bytes[1 + i]);
  std::uint32_t size = 0;
  // Each byte is widened to unsigned before its shift, so a high top byte cannot overflow a signed
  // int; 2C 01 00 00 gives 300.
  for (std::size_t i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(bytes[SizeOffset + i]) << (8 * i);
  entry.size = static_cast<std::int32_t>(size);
}

void EncodeLibraryEntry(const LibraryEntry& entry, std::uint8_t* bytes) {
  bytes[0] = entry.nameLength;
  for (std::size_t i = 0; i < LibraryNameWidth; ++i)
    bytes[1 + i] = static_cast<std::uint8_t>(entry.nameChars[i]);
  auto size = static_cast<std::uint32_t>(entry.size);
  for (std::size_t i = 0; i < 4; ++i) bytes[SizeOffset + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

std::int16_t LibraryHeaderCount(const LibraryEntry& header) {
  // The high half is ignored: 0x0001001E gives 30, while 0xFFFF gives -1, which
  // LibraryCountAccepted refuses.
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(header.size) & 0xFFFFu));
}

bool LibraryCountAccepted(int count) { return count >= 0 && count <= LibraryMaxMembers; }

std::string_view LibraryEntryName(const LibraryEntry& entry) {
  std::size_t n = entry.nameLength < LibraryNameWidth ? entry.nameLength : LibraryNameWidth;
  return {entry.nameChars.data(), n};
}

bool LibraryNameIsRelative(std::string_view name) {
  if (!name.empty() && IsSeparator(name.front())) return false;
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The bound includes size() so that an empty last component is visited too; substr at the very
  // end is valid and yields nothing.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

LibraryFault CheckLibraryEntry(const LibraryEntry& entry) {
  // Length comes first, since LibraryEntryName would cut a longer name and the path test would
  // judge only the cut part.
  if (entry.nameLength > LibraryNameWidth) return LibraryFault::NameTooLong;
  if (entry.size < 0) return LibraryFault::NegativeSize;
  if (!LibraryNameIsRelative(LibraryEntryName(entry))) return LibraryFault::NotRelative;
  return LibraryFault::None;
}

const char* LibraryFaultText(LibraryFault fault) {
  switch (fault) {
    case LibraryFault::None: return "fine";
    case LibraryFault::NameTooLong: return "name longer than 40 characters";
    case LibraryFault::NegativeSize: return "negative size";
    case LibraryFault::NotRelative: return "name is not a relative path";
  }
  return "unknown fault";
}

// For example, "uls/./readme." becomes "ULS\README". A ".." component is kept as it stands, not
// resolved.
std::string LibraryDosPath(std::string_view name) {
  name = name.substr(0, name.find('\0'));  // a DOS name ends at its first NUL, as the host's does
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // "NAME." is NAME, as DOS reads it.
    if (part.size() > 1 && part != ".." && part.find('.') == part.size() - 1) part.remove_suffix(1);
    if (!out.empty()) out += '\\';
    for (char c : part) out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

bool LibrarySameFile(std::string_view a, std::string_view b) {
  return LibraryDosPath(a) == LibraryDosPath(b);
}

bool LibraryFileAsDirectory(std::string_view a, std::string_view b) {
  std::string pa = LibraryDosPath(a), pb = LibraryDosPath(b);
  // Past this test the longer path has a character at shorter.size(), so the index below stays in
  // range.
  if (pa.size() == pb.size()) return false;
  const std::string& shorter = pa.size() < pb.size() ? pa : pb;
  const std::string& longer = pa.size() < pb.size() ? pb : pa;
  // The separator must follow the prefix: DOCS is a directory above DOCS\A, but not above DOCSET.
  return !shorter.empty() && longer.compare(0, shorter.size(), shorter) == 0 &&
         longer[shorter.size()] == '\\';
}

bool LibraryRepeatedName(const LibraryEntry* entries, int count, int& first, int& second) {
  // Each record is compared with those before it, so second is the earliest record that clashes
  // with a predecessor. Without a clash, first and second stay untouched.
  for (int j = 1; j < count; ++j) {
    for (int i = 0; i < j; ++i) {
      std::string_view a = LibraryEntryName(entries[i]), b = LibraryEntryName(entries[j]);
      if (LibrarySameFile(a, b) || LibraryFileAsDirectory(a, b)) {
        first = i + 1;
        second = j + 1;
        return true;
      }
    }
  }
  return false;
}
