// Which host files are programs the host can start.
#pragma once

#include <string>

// True when a host file can be started as a program (an executable that is not a DOS binary).
// False with errno 0 when it is none; false with errno set when the host failed to look at it.
bool IsHostExecutable(const std::string& hostPath);
