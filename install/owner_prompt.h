// The owner name prompt of the installer.
#pragma once

// Leaves the line the operator typed, at most 20 characters, in OwnerName; empty cancels.
void AskOwnerName();
