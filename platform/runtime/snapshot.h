// Snapshots of the screen for unattended runs and tests: DIR/NNNN.json and DIR/final.json.
#pragma once

#include <string>
#include <string_view>

void SnapshotsStart(std::string_view dir);
// Whether files can be made in a snapshot directory (a file is made there and removed); false
// with the reason.
bool SnapshotsWritable(const std::string& dir, std::string& why);
bool SnapshotsOn();
// reason: "key" at a blocking key read, "pause" at the start of a pause when the screen
// changed since the last snapshot.
void SnapshotKeyWait();
void SnapshotPause();
// A snapshot that cannot be written is said once on stderr and leaves no temporary.
void SnapshotFinal();
// The JSON text of the current screen (tests use it too).
std::string SnapshotJson(int seq, std::string_view reason);
