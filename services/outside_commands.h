// Reaching outside the program: the command interpreter, file copies, the board program, and
// whether a file is there.
#pragma once

#include <string_view>

// The interpreter's exit code, or -1 when no interpreter could be run. The callers that check
// a step's result look at it: a copy or an archiver that failed is no step done.
int RunCommand(std::string_view commandLine);
// False when the copy failed ("Failed!" instead of "Done!" on the screen).
bool InstallFile(std::string_view fileName, std::string_view destination);
void LaunchBoard();
bool FileExists(std::string_view name);
