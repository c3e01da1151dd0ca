// Paths named before the build, to be marked and chosen in the picker as the operator would
// mark and choose them: the command line's --mark, --upload and --download.
#pragma once

#include <array>

#include "common/text.h"
#include "drivetable/drive_table.h"

struct PathRequestList {
  std::array<Text<32>, DrivePathSlots> Marks;  // DOS paths as the scan records them
  int MarkCount = 0;
  Text<32> Upload;  // empty: the picker's default stays as the scan left it
  Text<32> Download;
  bool Applied = false;  // a build has marked and chosen them
};

extern PathRequestList PathRequests;

bool PathRequestsGiven();
// Marks the requested paths in the work file (raising MarkedCount) and sets the requested
// defaults, as M, U and D on their lines would. False, with the first path the scan did not
// record, when one is missing; nothing is marked or chosen then.
bool ApplyPathRequests(Text<32>& missing);
