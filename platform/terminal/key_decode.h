// Terminal input bytes to keys: a decoder that takes every string a terminal may send whole
// (control sequences, SS3, OSC/DCS/APC/PM/SOS strings, mouse and focus reports, paste
// markers) and hands out only the keys, Ctrl-C and mouse reports.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos/bios_keyboard.h"

// How long a lone Esc waits for the rest of a sequence, unless ESCDELAY says otherwise. Once
// a sequence has begun no pause ends it: remote terminals split their writes anywhere, and a
// tail read afresh would be typed. Only the bytes that cannot continue it end it (dropped), as
// Esc does.
constexpr int KeyEscDelayMs = 25;
constexpr int KeyEscDelayMaxMs = 60000;
// The wait a value of ESCDELAY asks for, as curses reads it: milliseconds in decimal digits;
// unset, empty or anything else the default.
int KeyEscDelayFrom(const char* value);
// A control sequence this long is dropped to its final byte. A string (OSC, DCS, APC, PM, SOS)
// keeps none of its bytes and runs to its terminator however long it is.
constexpr std::uint32_t KeySequenceBound = 256;

enum class InputKind : std::uint8_t { Key, Break, MousePress, WheelUp, WheelDown };

// One thing the terminal said: a key, Ctrl-C, or a mouse report at a terminal position
// (column and row from 1).
struct TerminalInput {
  InputKind kind = InputKind::Key;
  KeyWord key = 0;
  int col = 0, row = 0;
  bool operator==(const TerminalInput&) const = default;
};

enum class DecodeState : std::uint8_t {
  Ground,
  Escape,
  Intermediate,
  Csi,
  LinuxF,
  Ss3,
  String,
  StringEscape,
  X10
};

constexpr int LearnedMax = 40;
constexpr int LearnedBytes = 12;
constexpr int KeptBytes = 16;
constexpr int ParamMax = 4;

struct LearnedKey {
  std::uint8_t length = 0;
  std::uint8_t bytes[LearnedBytes] = {};
  KeyWord key = 0;
};

struct KeyDecoder {
  bool utf8 = true;
  int escDelayMs = KeyEscDelayMs;  // how long a lone Esc waits
  DecodeState state = DecodeState::Ground;
  // The sequence so far: its first bytes (for the terminal's own key strings), its length.
  std::uint8_t kept[KeptBytes] = {};
  std::uint32_t length = 0;
  // Control sequence parameters: a marker (< = > ?), up to four numbers, intermediates.
  std::uint8_t marker = 0;
  std::uint8_t paramCount = 0;
  std::uint32_t params[ParamMax] = {};
  bool intermediates = false;
  bool malformed = false;
  // X10 mouse report bytes.
  std::uint8_t x10[3] = {};
  std::uint8_t x10Count = 0;
  // A UTF-8 character being put together, and the least value its length may encode.
  char32_t pending = 0;
  char32_t least = 0;
  std::uint8_t need = 0;
  // Inside a string under UTF-8: the last byte was C2, which with 9C is the string terminator.
  bool stringC2 = false;
  // The terminal's own key strings (from terminfo), tried before the standard ones.
  LearnedKey learned[LearnedMax];
  int learnedCount = 0;
};

void KeyDecoderReset(KeyDecoder& d, bool utf8);
// Teaches the decoder a key string of this terminal (one that starts with Esc).
void KeyDecoderLearn(KeyDecoder& d, const char* bytes, KeyWord key);
// Feeds one byte; what it completes is appended to out.
void KeyDecodeByte(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out);
// How long to wait for more input before KeyDecodeQuiet: 0 when no pause changes anything
// (nothing pending, or a sequence that only its own bytes can end).
int KeyDecoderWaitMs(const KeyDecoder& d);
// No byte came within that time: a lone Esc is Esc. A sequence or string in progress stays
// in progress, to be completed by the bytes that continue it.
void KeyDecodeQuiet(KeyDecoder& d, std::vector<TerminalInput>& out);
// Between keys: no sequence, string or character in progress.
bool KeyDecoderAtRest(const KeyDecoder& d);

// A Unicode character typed on the terminal as a key word; 0 for none.
KeyWord KeyFromUnicode(char32_t ch);
