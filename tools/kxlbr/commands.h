// The three things kxlbr does; each returns the exit code.
#pragma once

#include <string>
#include <vector>

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 64;

int ListLibrary(const std::string& file);
int PackLibrary(const std::string& file, const std::string& dir, const std::vector<std::string>& names);
int UnpackLibraryTo(const std::string& file, const std::string& dir);
