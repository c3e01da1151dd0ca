// Time as the program sees it: real time interactively, virtual time in unattended runs.
#pragma once

#include <cstdint>

void ClockUseVirtualTime(bool on);
bool ClockIsVirtual();
// Milliseconds since the clock started (virtual or real).
std::uint64_t ClockNowMs();
// Waits (or advances the virtual clock by) the given milliseconds.
void ClockSleepMs(unsigned ms);
// Real monotonic milliseconds, whatever mode is on (for output pacing).
std::uint64_t ClockRealMs();
