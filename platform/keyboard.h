// The BIOS keyboard: a buffer of key words (scan code high, character low), filled either
// from the terminal or from an unattended key script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One parsed item of a key script: its keys, and whether they are typed ahead.
struct ScriptItem {
  std::vector<KeyWord> keys;
  bool ahead = false;
  bool ctrlBreak = false;
};

// Parses a key script; false with a message for a malformed one.
bool ParseKeyScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error);

// Where keys come from.
void KeyboardUseScript(std::vector<ScriptItem> items);
void KeyboardUseTerminal();
bool KeyboardHasScript();

// True when a key is in the buffer (typed-ahead script items arrive on this look).
bool KeyboardPeek();
// Takes the next key word, blocking until there is one. Calls the wait hook first when the
// buffer is empty (snapshots, presenting).
KeyWord KeyboardRead();
// Puts a key into the buffer (the terminal reader and tests use it).
void KeyboardPush(KeyWord k);
void KeyboardFlushBuffer();

// Ctrl-Break: raised by Ctrl-C or SIGINT, taken by the console.
void KeyboardRaiseBreak();
bool KeyboardTakeBreak();
bool KeyboardBreakPending();

// Terminal key decoding: a curses key code or a Unicode character to a key word;
// 0 for keys that have no meaning here.
KeyWord KeyFromCursesKey(int key);
KeyWord KeyFromUnicode(char32_t ch);
