// Port input as the program does it (IN from the video hardware's ports).
#pragma once

#include <cstdint>

// 3DAh toggles its retrace bit so a writer waiting for the end and then the start of a
// retrace always gets through; now and then a read lets the terminal catch up.
std::uint8_t PortIn(std::uint16_t port);
