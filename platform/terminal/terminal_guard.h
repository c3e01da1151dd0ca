// Leaves the terminal as it was found on every way out, signals and crashes included.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <string_view>

// The presenter hands over, up front, the terminal's descriptor, its settings as found and
// the bytes that leave full-screen mode (attributes off, cursor shown, main screen), so a
// signal handler can restore the terminal with write() and tcsetattr() alone.
void TerminalGuardRemember(int ttyFd, const termios& found, std::string_view leaveSequence);
// The presenter closed its descriptor: nothing is left to restore.
void TerminalGuardForget();
// Whether the terminal is in our full-screen mode now (false while a child runs).
void TerminalGuardSetFullScreen(bool on);

// The program being waited for (0: none): SIGTERM and SIGHUP are passed on to it, so that it
// does not stay on the terminal after this program has ended.
void TerminalGuardSetChild(pid_t pid);

// Installs the handlers: SIGINT is Ctrl-Break; SIGTERM, SIGHUP, SIGQUIT and crashes restore
// the terminal, remove the temporaries of unfinished whole-file writes and the work files
// (RemoveTemporaries), print the final screen and end with the signal; interactive runs also
// handle SIGTSTP (restore, stop, and ask for a repaint after SIGCONT) and note SIGWINCH.
void TerminalGuardInstall(bool interactive);
// Normal-exit restore: the terminal as found, default signal actions. Safe to call again.
void TerminalGuardRestore();

// Set by the handlers, taken by the presenter at its next look.
bool TerminalGuardTakeContinued();
bool TerminalGuardTakeResized();
// A descriptor the handlers of resize, stop and Ctrl-C make readable (made at the first call,
// closed on exec; -1 if none could be made): a wait that watches it beside the terminal ends
// for a signal that came after the last look but before the wait began.
int TerminalGuardWakeFd();
// Empties it, once a wait found it readable.
void TerminalGuardTakeWake();

// Writes the final screen's non-blank rows, right-trimmed, as UTF-8 (async-signal-safe).
void WriteFinalRows(int fd);
