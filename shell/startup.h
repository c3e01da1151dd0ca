// Finding the board's home directory at start-up, and the program's end.
#pragma once

#include <string_view>

// Sets HomeDir from a value of "KX!" (used only when it starts with a drive letter and a
// colon) or from the current directory.
void FindHomeAndModules();
void SetHomeDirFrom(std::string_view kxValue);
void Shutdown();
