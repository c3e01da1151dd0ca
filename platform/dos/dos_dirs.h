// Directories and their entries: make, remove, delete, rename.
#pragma once

#include <string_view>

#include "platform/dos/dos.h"

int DosMkDir(std::string_view path);                        // 39h
int DosRmDir(std::string_view path);                        // 3Ah
int DosDelete(std::string_view path);                       // 41h
int DosRename(std::string_view from, std::string_view to);  // 56h
