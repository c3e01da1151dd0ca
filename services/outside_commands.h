// Reaching outside the program: the command interpreter, file copies, the board program, and
// whether a file is there.
#pragma once

#include <string_view>

void RunCommand(std::string_view commandLine);
void InstallFile(std::string_view fileName, std::string_view destination);
void LaunchBoard();
bool FileExists(std::string_view name);
