// The way out of the program: every end, normal or not, passes here.
#pragma once

#include <string_view>

#include "platform/runtime/exit_codes.h"

// Ends the program: temporaries removed, final snapshot, terminal restored, the final
// screen's non-blank rows printed on stdout.
[[noreturn]] void ProgramExit(int code);
// The same, and then a line on stderr: after the terminal is given back and the final rows are
// printed, so that it stays in view on a terminal too.
[[noreturn]] void ProgramExitSaying(int code, std::string_view line);
// True once the way out has begun (a fault on the way out must not start it again).
bool ProgramExiting();
// Ends the run for a bad setting (exit 64) or missing input (exit 124), with a message.
[[noreturn]] void HostFailure(int code, std::string_view message);
// A test starts a new run in the same process.
void ProgramExitReset();
