// The running log of the builder's window: one line per recorded or stored path.
#pragma once

#include <cstdint>

// Moves the console cursor to the start of the next window line, scrolling the window when it
// stands on the last one, and gives the screen row the line's pieces are to be put on.
std::uint8_t StartLogLine();
