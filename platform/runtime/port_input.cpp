#include "platform/runtime/port_input.h"

#include "platform/dos/video.h"
#include "platform/runtime/display_updates.h"

namespace {

unsigned PortReads = 0;

}  // namespace

std::uint8_t PortIn(std::uint16_t port) {
  // Long runs of cell stores without a wait still reach the terminal now and then.
  if (port == CrtStatusPort && (++PortReads & 63u) == 0) DisplayUpdatePaced();
  return VideoPortRead(port);
}
