#include "install/install_board.h"

// The install sequence comes with the installer; until then the menu simply comes back.
void InstallBoard() {}
