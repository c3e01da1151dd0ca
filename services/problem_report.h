// The installer's problem screen: " Sorry, " and a message, a reference number, a short wait.
#pragma once

#include <cstdint>

// Which message the screen shows.
enum class Problem : std::uint8_t {
  General = 2,         // "got a problem somewhere..."
  LibraryMissing = 3,  // ZUMEK.LBR is not in the work directory
  LibraryUnpack = 4,   // ZUMEK.LBR could not be unpacked
  OwnerStamp = 5,      // the owner's name could not be put into KX.EXE
  ArchiveBuild = 6,    // the new library or archive could not be made
};

// The number shown in brackets after the message: it tells which step reported it.
constexpr std::uint8_t RefOwnerSlot = 1;
constexpr std::uint8_t RefLibraryMissing = 5;
constexpr std::uint8_t RefLibraryUnpack = 10;
constexpr std::uint8_t RefOwnerStamp = 15;
constexpr std::uint8_t RefArchiveBuild = 20;
constexpr std::uint8_t RefInstallFile = 25;  // a copy of the setup utility's files failed

void ReportProblem(Problem problem, std::uint8_t reference);
