// The parts of the command interpreter: the program search and the internal COPY.
#pragma once

#include <string>
#include <string_view>

// Writes a line (with its line end) to a host descriptor.
void SayLine(int fd, std::string_view text);

// Finds the program a command word names: with a drive or a path in that directory, otherwise
// in the current directory, the PATH entries and the bundled directory. In each directory
// NAME, NAME.COM, NAME.EXE, NAME.BAT in that order (a name with an extension only as given),
// compared case-insensitively. Gives the host path of the first host executable.
bool FindProgram(std::string_view word, std::string& hostPath);

// The internal COPY with its parameters; messages go to outFd. Returns the exit code.
int CopyCommand(std::string_view tail, int outFd);
