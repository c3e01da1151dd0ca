// The BIOS keyboard: a buffer of key words (scan code high, character low) and the Ctrl-Break
// flag. The terminal and the key script deliver into it; the run-time takes keys out of it.
#pragma once

#include <cstdint>

// Scan codes of the extended keys.
namespace Scan {
constexpr std::uint8_t F1 = 0x3B, F10 = 0x44, Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D,
                       End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
}

// A key word as the BIOS delivers it: character in the low byte (0 for an extended key),
// scan code in the high byte.
using KeyWord = std::uint16_t;
constexpr KeyWord ExtendedKey(std::uint8_t scan) { return static_cast<KeyWord>(scan << 8); }
constexpr KeyWord CharKey(std::uint8_t ch, std::uint8_t scan = 0) {
  return static_cast<KeyWord>((scan << 8) | ch);
}
constexpr KeyWord CtrlBreakKey = 0x0000;  // never queued: it raises the break flag instead

// Puts a key into the buffer (the terminal reader, the key script and tests use it).
void BiosKeyboardPush(KeyWord k);
bool BiosKeyboardBufferEmpty();
// Takes the first key word of a buffer that is not empty.
KeyWord BiosKeyboardPop();
void BiosKeyboardFlushBuffer();

// Ctrl-Break: raised by Ctrl-C or SIGINT, taken by the console.
void BiosKeyboardRaiseBreak();
bool BiosKeyboardTakeBreak();
bool BiosKeyboardBreakPending();
// Empties the buffer and lowers the flag (a new run).
void BiosKeyboardResetBuffer();
