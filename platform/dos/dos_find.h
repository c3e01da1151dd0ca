// Directory searches: find first and next into a disk transfer area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

// The disk transfer area of a search: bytes 0-20 search state, 21 attribute, 22-23 time,
// 24-25 date, 26-29 size, 30-42 the name, zero-terminated.
constexpr std::size_t DtaSize = 43;
constexpr std::size_t DtaAttr = 21, DtaTime = 22, DtaDate = 24, DtaSizeField = 26, DtaName = 30;

std::uint8_t* DosGetDta();          // 2Fh; at start an area of 128 bytes of our own
void DosSetDta(std::uint8_t* dta);  // 1Ah; null gives back the one of the start
// 4Eh / 4Fh into the current transfer area. 3 (or 15) when the directory cannot be listed,
// 18 when no (more) entry matches, 5 when the host fails part-way (an I/O error, not the
// end). A pattern's last component may hold * and ?. Bytes 0-20 of
// the area name the host side of the search; wiping them ends it. A new find first on the same
// area ends the search before; of many unfinished searches only the 32 latest are kept.
int DosFindFirst(std::string_view pattern, std::uint8_t attrMask);
int DosFindNext();
// Find first for a walk of a directory tree, which looks at nothing but the subdirectories:
// of the entries find first with mask 10h would deliver, only the subdirectories come (not
// "." and ".."), each with its name and attribute; date, time and size stay zero. Find next
// continues it. 0 with the first one, 18 when there is none, 3 or 15 as find first; `listed`
// tells whether find first would have succeeded (an empty root is not listed). Files cost no
// host call: their kind comes with the host's listing.
int DosFindFirstSubdirectory(std::string_view pattern, bool& listed);
// A walk of whole drive trees through DosFindFirstSubdirectory with the pattern *.*: each
// drive from its root, every directory's subdirectories of attribute 10h alone in the order
// they are delivered, depth first. Between Begin and End, worker threads list the directories
// it will reach next, each opened relative to its parent; each search still delivers what it
// would have delivered, failures included, as the walk comes to it. A search the read-ahead
// did not foresee ends it for that drive and lists for itself. End stops the workers.
void DosWalkAheadBegin();
void DosWalkAheadEnd();
// The workers of a walk's read-ahead: n of them (0: the walk lists each directory itself,
// still relative to its parent), -1 as many as suit the host (the default), -2 no read-ahead.
void DosWalkAheadSetThreads(int n);
// The read-ahead as on a cold cache from each drive's start (every worker at once, one listing
// each), whatever the host's reads show; else it goes so once they come from storage.
void DosWalkAheadSetCold(bool cold);
// The host's identity of the directory the search on the current transfer area lists (true
// while that search goes on): a walk knows a directory it is inside already, reached again
// through a host link.
bool DosFindHostDirectory(std::uint64_t& device, std::uint64_t& inode);
// Releases what the host keeps for the search of a transfer area (a search that is not
// continued to its end).
void DosFindClose(std::uint8_t* dta);

// Helpers over a transfer area.
std::string DtaEntryName(const std::uint8_t* dta);
std::uint8_t DtaEntryAttr(const std::uint8_t* dta);
std::uint32_t DtaEntryStamp(const std::uint8_t* dta);  // date high, time low
std::uint32_t DtaEntrySize(const std::uint8_t* dta);
