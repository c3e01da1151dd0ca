// The current directory as a path ready for a name, and a file's date and time by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

void CurrentDirWithSlash(Text255& path);
// Packed DOS date (high word) and time (low word); a file that cannot be opened is passed over.
void SetFileStamp(std::string_view name, std::uint32_t stamp);

// Claims a directory (a DOS path) for the action about to write there: while another kxsetup
// writes in it, this run ends at once with exit 75 and a line naming the directory, before it
// has written anything. A directory that is not there is passed over: the action finds that
// out itself. What an action claimed goes back with ReleaseDirectories(ClaimsHeld() as it was
// at the start), so that a run waiting at the menu holds nothing.
void ClaimDirectory(std::string_view dosDir);
std::size_t ClaimsHeld();
void ReleaseDirectories(std::size_t keep);
