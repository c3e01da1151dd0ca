// Snapshots of the screen for unattended runs and tests: DIR/NNNN.json and DIR/final.json.
#pragma once

#include <string>
#include <string_view>

void SnapshotsStart(std::string_view dir);
bool SnapshotsOn();
// reason: "key" at a blocking key read, "pause" at the start of a pause when the screen
// changed since the last snapshot.
void SnapshotKeyWait();
void SnapshotPause();
void SnapshotFinal();
// The JSON text of the current screen (tests use it too).
std::string SnapshotJson(int seq, std::string_view reason);
