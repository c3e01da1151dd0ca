// The package's points of a board's check: the distribution archive, the members of the
// library rebuilt into it against the installed files, and the owner slot of KX.EXE.
#pragma once

void CheckArchive();
void CheckMembers();
void CheckOwnerStamp();
