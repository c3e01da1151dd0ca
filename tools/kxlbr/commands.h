// The three things kxlbr does; each returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/exit_codes.h"

int ListLibrary(const std::string& file);
int PackLibrary(const std::string& file, const std::string& dir, const std::vector<std::string>& names);
int UnpackLibraryTo(const std::string& file, const std::string& dir);
