// The signals that end a run: held off while a temporary is made, and raised again.
#pragma once

#include <csignal>

// Holds off SIGTERM, SIGHUP, SIGQUIT and SIGINT while it lives, so that a temporary is never
// made without its name being noted (nor noted, or put in place, half-way).
struct EndingSignalsHeld {
  sigset_t previous;
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};
// In a signal handler: the signal's default action, unblocked and raised again (a stop
// returns after SIGCONT).
void RaiseSignalDefault(int sig);
