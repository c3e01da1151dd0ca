// Shows the video memory on the terminal, from its terminfo entry (interactive runs only).
#pragma once

#include <cstdint>
#include <string>

// Opens /dev/tty in the alternate screen; false (with a reason) when no terminal can be used.
bool PresenterOpen(std::string& error);
// The same on a terminal the caller opened (tests use a pseudo-terminal); term as TERM would
// name it. The descriptor stays the caller's.
bool PresenterOpenOn(int fd, const char* term, std::string& error);
bool PresenterActive();
// Sends the cells that changed since the last send, and the cursor.
void PresenterSend();
// Sends when more than ~16 ms passed since the last send.
void PresenterSendIfDue();
// Waits for terminal input for up to the given milliseconds (-1: forever) and feeds keys
// into the keyboard buffer; handles resize. Returns true if a key arrived.
bool PresenterPollInput(int timeoutMs);
// Mouse reports on or off (interactive runs; KXSETUP_MOUSE=0 keeps them off).
void PresenterUseMouse(bool on);
void PresenterSuspend();
void PresenterResume();
// Restores the terminal (safe to call more than once).
void PresenterClose();
// Bytes written to the terminal so far (for benchmarks).
std::uint64_t PresenterBytesSent();
