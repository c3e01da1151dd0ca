// kxsetup --check: reads an installed board and says, one line per point, what is ok, missing
// or bad. It writes nothing and takes no lock.
#pragma once

#include <string>
#include <string_view>

constexpr int CheckAllWell = 0;
constexpr int CheckSomethingWrong = 1;

// Checks the board in a DOS directory (the drives mounted): 0 when all is well, 1 when
// something is missing or bad, ExitUsage (with a line on stderr) when it holds no board.
int CheckBoard(std::string_view dosDir);
// The board's directory when none is given: KX! when it starts with a drive letter and a
// colon (as start-up takes it), else the current directory.
std::string DefaultBoardDirectory();
