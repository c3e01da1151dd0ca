/*
 * Turns paths asked for in advance into marks and default choices, working on the entries the scan
 * has recorded. One pass over the work file finds an entry number for each request, and
 * ApplyPathRequests then checks that none is missing before it writes anything. A false return
 * therefore leaves the records, MarkedCount and both choices as they were.
 */
#include "drivetable/path_requests.h"

#include <vector>

#include "drivetable/build_state.h"
#include "drivetable/scan_list.h"

PathRequestList PathRequests;

bool PathRequestsGiven() {
  return PathRequests.MarkCount > 0 || !PathRequests.Upload.Empty() || !PathRequests.Download.Empty();
}

namespace {
// The entry number of each requested path (0: not recorded), found in one pass over the work
// file: the first record of a path counts, as the search finds the first.
struct Found {
  std::array<std::int32_t, DrivePathSlots> marks{};
  std::int32_t upload = 0;
  std::int32_t download = 0;
};

void Note(std::int32_t n, const Text<32>& path, Found& found) {
  for (int i = 0; i < PathRequests.MarkCount; ++i) {
    // The zero test keeps the first match: a path recorded as entries 3 and 9 yields 3. A path
    // requested twice gets the same number in both slots.
    if (found.marks[static_cast<std::size_t>(i)] == 0 &&
        PathRequests.Marks[static_cast<std::size_t>(i)] == path)
      found.marks[static_cast<std::size_t>(i)] = n;
  }
  if (found.upload == 0 && PathRequests.Upload == path) found.upload = n;
  if (found.download == 0 && PathRequests.Download == path) found.download = n;
}

Found FindRequested() {
  Found found;
  std::vector<ScanEntry> run(ScanListRunMax);
  for (std::int32_t first = 1; first <= FoundCount; first += ScanListRunMax) {
    // The last run is cut to what remains: 1100 entries are read as 512, 512 and 76.
    std::int32_t count = FoundCount - first + 1 < ScanListRunMax ? FoundCount - first + 1 : ScanListRunMax;
    ScanListReadRun(first, count, run.data());
    for (std::int32_t i = 0; i < count; ++i) Note(first + i, run[static_cast<std::size_t>(i)].Path, found);
  }
  return found;
}
}  // namespace

bool ApplyPathRequests(Text<32>& missing) {
  Found found = FindRequested();
  for (int i = 0; i < PathRequests.MarkCount; ++i) {
    if (found.marks[static_cast<std::size_t>(i)] == 0) {
      missing = PathRequests.Marks[static_cast<std::size_t>(i)];
      return false;
    }
  }
  if (!PathRequests.Upload.Empty() && found.upload == 0) {
    missing = PathRequests.Upload;
    return false;
  }
  if (!PathRequests.Download.Empty() && found.download == 0) {
    missing = PathRequests.Download;
    return false;
  }
  for (int i = 0; i < PathRequests.MarkCount; ++i) {
    std::int32_t n = found.marks[static_cast<std::size_t>(i)];
    // Read afresh for each request, so that a repeated path shows the mark just written and raises
    // MarkedCount only once.
    ScanEntry e = ScanListRead(n);
    if (e.Marked) continue;  // the same path asked for twice
    e.Marked = true;
    ScanListWrite(n, e);
    ++MarkedCount;
  }
  if (!PathRequests.Upload.Empty()) UploadChoice = PathRequests.Upload;
  if (!PathRequests.Download.Empty()) DownloadChoice = PathRequests.Download;
  PathRequests.Applied = true;
  return true;
}
