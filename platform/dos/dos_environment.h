// The program's command line and environment, as DOS hands them to a program.
#pragma once

#include <string>
#include <string_view>

// The program's command-line arguments (the command tail split at blanks).
int ParamCount();
std::string ParamStr(int i);
void SetCommandTail(std::string_view tail);

// The program's environment as DOS shows it: KX! and COMSPEC come from the host; with no
// COMSPEC on the host, the bundled command interpreter.
std::string DosEnvironmentValue(std::string_view name);
// The directory holding the bundled programs (libexec/kxsetup beside bin/).
std::string LibexecDirectory();
