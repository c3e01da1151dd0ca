/*
 * Serves time from a steady clock or from a counter that only sleeping advances, so virtual waits
 * return at once.
 */
#include "platform/dos/clock.h"

#include <chrono>
#include <thread>

namespace {
bool Virtual = false;
std::uint64_t VirtualMs = 0;
const auto Start = std::chrono::steady_clock::now();
}  // namespace

void ClockUseVirtualTime(bool on) {
  Virtual = on;
  // Switching either way restarts virtual time at zero; real time keeps counting from Start.
  VirtualMs = 0;
}
bool ClockIsVirtual() { return Virtual; }

std::uint64_t ClockRealMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
          .count());
}

std::uint64_t ClockNowMs() { return Virtual ? VirtualMs : ClockRealMs(); }

void ClockSleepMs(unsigned ms) {
  if (Virtual) {
    VirtualMs += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
