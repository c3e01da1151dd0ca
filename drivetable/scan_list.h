// ScanList: the builder's work file "KXDRIVE.TBL" in the current directory, one 34-byte record
// per recorded directory (length byte, 32 path bytes, marked byte). Every failure but those of
// discarding it ends the program. Each append is written at once, as the scan finds it.
#pragma once

#include <cstdint>

#include "common/text.h"

constexpr int ScanEntryBytes = 34;

struct ScanEntry {
  Text<32> Path;
  bool Marked = false;
};

void ScanListCreate();                       // truncates a file of that name
void ScanListAppend(std::string_view path);  // a record with Marked = 0 at the end
void ScanListFlush();                        // appends gathered so far written to the file
void ScanListReopen();                       // read and write, at record 1
ScanEntry ScanListRead(std::int32_t n);      // record n, from 1
void ScanListWrite(std::int32_t n, const ScanEntry& entry);
ScanEntry ScanListReadNext();  // the record after the last one read
// Records first .. first+count-1 in one read (count at most ScanListRunMax), for going
// through the whole list quickly; not counted by ScanListReads.
constexpr std::int32_t ScanListRunMax = 512;
void ScanListReadRun(std::int32_t first, std::int32_t count, ScanEntry* into);
void ScanListDiscard();  // close and delete; failures are ignored
bool ScanListExists();   // created and not yet discarded

// Records read by number since the program started, for measuring the picker's redraws.
std::uint64_t ScanListReads();
