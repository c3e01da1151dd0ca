// The "Install Kravix!" action.
#pragma once

void InstallBoard();
