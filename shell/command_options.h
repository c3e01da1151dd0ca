// The command line's options: --help and --version, the option runs that answer an action's
// questions from the command line (--install, --build-table, --protocols) and --check.
#pragma once

#include <string>
#include <vector>

enum class OptionAction { None, Help, Version, Install, BuildTable, Protocols, Check };

struct CommandOptions {
  OptionAction action = OptionAction::None;
  std::string owner;               // as typed (UTF-8); at most 20 characters of code page 437
  char drive = 0;                  // 'A' to 'Z'
  std::vector<std::string> marks;  // DOS paths as the scan records them, each once
  std::string upload, download;
  bool yes = false;
  bool checkDirGiven = false;
  std::string checkDir;
};

// Reads the options (every argument that begins with '-', and their values). False with a
// message for a wrong usage: an unknown option, a missing or bad value, options that do not
// go together.
bool ReadCommandOptions(int argc, char** argv, CommandOptions& options, std::string& error);
// An option run: false with a message when a drive it names is not mounted (the drives of the
// settings must be mounted already).
bool OptionDrivesMounted(const CommandOptions& options, std::string& error);
// The key script that answers the action's questions as the options say, and the argument
// that runs the action once ("AX", "BX", "CX").
std::string OptionKeyScript(const CommandOptions& options);
const char* OptionArgument(const CommandOptions& options);
// Hands the requested marks and defaults to the drive table builder.
void RequestOptionPaths(const CommandOptions& options);
// True when an option run asks the operator's confirmation (--yes answers it).
bool OptionRunAsks(const CommandOptions& options);
