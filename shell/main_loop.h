// The main loop: menu and action, again and again.
#pragma once

void RunMainLoop();
// Start-up after the platform: home directory, display check, main screen saved.
void StartProgram();
// The whole program after the platform has started; ends through Shutdown.
[[noreturn]] void RunProgram();
