// The installer's opening dialogue: the free-version notice, whether to install, the owner's
// name, the target drive and the final confirmation.
#pragma once

#include "common/text.h"

// The work directory with a trailing backslash, set by the install sequence at its start; its
// drive is the one offered by default.
extern Text255 SourceDir;

// Sets HomeDir to the confirmed installation directory, or leaves it untouched when the
// operator declines or cancels. Leaves the text window at columns 3 to 78, rows 7 to 21.
void AskInstall();
// Sets TargetPath to the chosen drive letter and ":\ZUMK".
void AskTargetDrive();
