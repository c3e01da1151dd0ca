// Running DOS programs under a DOS emulator (DOSBox) on the same drives.
#pragma once

#include <string>
#include <string_view>

// KXSETUP_DOSEMU names an emulator.
bool EmulatorConfigured();
// A file DOS would run: an MZ (or ZM) header, or a .COM, .EXE or .BAT name on a file that is
// no host script or binary.
bool IsDosProgram(const std::string& hostPath);
// Runs a DOS program in the emulator with every mounted drive, the current drive and
// directories, the command tail and, through files on a scratch drive, the given standard
// input and output (-1: the emulator's console). exitCode is the program's ERRORLEVEL. 11
// when the emulator cannot be started or ends before the program does.
int RunEmulated(const std::string& hostPath, std::string_view tail, int stdinFd, int stdoutFd, int& exitCode);
