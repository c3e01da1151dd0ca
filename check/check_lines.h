// The lines of a board's check, one per point, and what the checks share.
#pragma once

#include <string>
#include <string_view>

enum class CheckState { Ok, Missing, Bad };

// Prints "ok      ", "missing " or "bad     ", then the point in the terminal's characters
// (code page 437 turned into UTF-8), and counts what is not ok.
void CheckLine(CheckState state, std::string_view point);
int CheckFaults();
void CheckReset();

// The board's directory, ending in a backslash: every point names a file below it.
extern std::string CheckHome;
std::string BoardPath(std::string_view rel);

// A DOS file read whole: 0, or the DOS error (2 when it is not there).
int ReadDosFile(std::string_view path, std::string& bytes);
// Whether a DOS path names a directory on the mounted drives.
bool DirectoryThere(std::string_view path);
