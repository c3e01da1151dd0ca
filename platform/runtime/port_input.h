// Port input as the program does it (IN from the video hardware's ports).
#pragma once

#include <cstdint>

#include "platform/dos/video.h"

// Reads of 3DAh counted, so that now and then one lets the terminal catch up.
struct PortInputState {
  unsigned crtReads = 0;
};
extern PortInputState PortInput;

// Long runs of cell stores without a wait still reach the terminal now and then.
void PortInCatchUp();

// 3DAh toggles its retrace bit so a writer waiting for the end and then the start of a
// retrace always gets through; now and then a read lets the terminal catch up. Inline: a
// writer reads it twice for every cell it stores.
inline std::uint8_t PortIn(std::uint16_t port) {
  if (port == CrtStatusPort && (++PortInput.crtReads & 63u) == 0) PortInCatchUp();
  return VideoPortRead(port);
}
