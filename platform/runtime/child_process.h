// Host processes for child programs, native or under the emulator.
#pragma once

#include <string>
#include <vector>

// Our environment with the drives described for the child.
std::vector<std::string> ChildEnvironment();
// Starts a host program (args[0] its name) in cwd with standard input, output and error on the
// given descriptors (-1: inherited), gives the terminal back while it runs and waits for it.
int SpawnAndWait(const std::string& host, std::vector<std::string> args, std::vector<std::string> env,
                 const std::string& cwd, int stdinFd, int stdoutFd, int stderrFd, int& exitCode);
