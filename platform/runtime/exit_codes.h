// Every exit code of kxsetup and of the programs that come with it. Usage errors, faults of
// the program and "busy, try again" take the host's usual numbers (sysexits); an unchecked DOS
// or run-time error ends kxsetup with its own number instead (fatal_error.h).
#pragma once

constexpr int ExitOk = 0;

// ---- kxsetup ----
constexpr int ExitUsage = 64;              // an unknown option (the tools' wrong usage too)
constexpr int ExitBadSetting = ExitUsage;  // a bad KXSETUP_* setting or key script; nothing ran
constexpr int ExitActionFailed = 65;       // a one-shot run whose action reported a failure
constexpr int ExitInternalError = 70;      // a fault of the program itself, never of its input
constexpr int ExitBusy = 75;               // another run writes in the same directory
constexpr int ExitNoInput = 124;           // no terminal and no key script, or the script ran out
constexpr int ExitCtrlBreak = 255;

// ---- command, kxlbr, snap2png ----
constexpr int ExitFailed = 1;  // the command or the file was refused, or it failed

// ---- pkzip ----
constexpr int ExitZipUnusable = 2;  // the archive cannot be used, written or given its comment
constexpr int ExitZipNotMoved = 3;  // stored, but a /m file could not be deleted
constexpr int ExitZipNothing = 12;  // no file to store and no comment to set
