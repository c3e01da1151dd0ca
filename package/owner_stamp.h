// Writes OwnerName into the owner slot of HomeDir's KX.EXE, moving the name it held into the
// previous-owner field; the file keeps its length, date and time.
#pragma once

#include <string_view>

#include "common/text.h"

// False when the slot's tag is not there: the problem has been shown and KX.EXE is unchanged.
bool StampOwnerName();

// A copy with a ... z made A ... Z.
Text255 UpperCaseText(std::string_view text);
