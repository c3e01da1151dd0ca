// Which host files are programs the host can start.
#pragma once

#include <string>

// True when a host file can be started as a program (an executable that is not a DOS binary).
bool IsHostExecutable(const std::string& hostPath);
