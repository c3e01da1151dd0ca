// kxlbr's view of a package library on the host: its table, whether kxsetup would accept it,
// and how member names map onto host paths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/library_format.h"

struct HostLibrary {
  std::uint64_t fileSize = 0;
  int count = 0;                      // the header's member count
  std::vector<LibraryEntry> members;  // records 1 ... count, when the table could be read
  bool accepted = false;
  std::string verdict;             // why not, when refused
  std::vector<std::string> notes;  // things kxsetup copes with but a maintainer should know
};

// Reads and judges the table the way kxsetup's unpacker does. False (with error set) only
// when the file cannot be read at all.
bool ReadHostLibrary(const std::string& path, HostLibrary& lib, std::string& error);

// DIR/NAME with every '\' of the member name made a '/'.
std::string MemberHostPath(const std::string& dir, std::string_view name);
// Every component of the name a DOS 8.3 name.
bool IsEightThreeName(std::string_view name);

// "kxlbr: MESSAGE" on standard error, every byte of it.
void SayError(std::string_view message);

// Sets room aside for a file about to be written to the given size, so that its appends need
// not find room run by run (where that gains something); true when the host did. GiveBackRoom
// cuts what a write that ended early left unused; false (errno set) when the host refused.
bool ReserveRoom(int fd, std::int64_t size);
bool GiveBackRoom(int fd);

// Host file helpers that report errno as text.
std::string ErrnoText(const std::string& what);
bool ReadFully(int fd, void* buf, std::size_t n, std::size_t& got);
bool WriteFully(int fd, const void* buf, std::size_t n);
