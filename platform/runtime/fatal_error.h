// The fatal report of an unchecked failure, as the run-time of a DOS program makes it.
#pragma once

#include <string_view>

// Error numbers of the run-time itself (DOS's own numbers are in dos.h).
constexpr int RtDiskReadError = 100;
constexpr int RtDiskWriteError = 101;
constexpr int RtFileNotOpen = 103;
constexpr int RtHeapExhausted = 203;

// "Runtime error N ..." on the screen and on stderr, then the program ends with N.
[[noreturn]] void RuntimeError(int code);
// A fault of the program itself (a broken promise between its parts): message and ExitInternalError.
[[noreturn]] void InternalError(std::string_view what);
// Ends a run under way with a line on the screen at the cursor and on stderr, like a fatal
// error, so that it stays in view on a terminal too.
[[noreturn]] void EndWithLine(int code, std::string_view line);

// Checks a DOS or run-time result: 0 passes, anything else ends the program with that number.
inline void Check(int err) {
  if (err != 0) RuntimeError(err);
}
