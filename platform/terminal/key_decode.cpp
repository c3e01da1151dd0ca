// Terminal keys as the BIOS would deliver them. Every string that starts with Esc (or an
// eight-bit introducer) is read to its end and becomes at most one key; nothing inside it is
// ever typed.
#include "platform/terminal/key_decode.h"

#include <cwchar>

#include "platform/dos/cp437.h"

namespace {

constexpr KeyWord EnterKey = CharKey(13, 0x1C);
constexpr KeyWord EscKey = CharKey(27, 0x01);
constexpr KeyWord TabKey = CharKey(9, 0x0F);
constexpr KeyWord BackspaceKey = CharKey(8, 0x0E);
constexpr KeyWord SpaceKey = CharKey(32, 0x39);
constexpr KeyWord ShiftTabKey = ExtendedKey(0x0F);
constexpr std::uint8_t ShiftF1Scan = 0x54;

constexpr std::uint8_t Esc = 0x1B, Bel = 0x07, Can = 0x18, Sub = 0x1A, CtrlC = 0x03;

// Alt with a letter or digit, as the BIOS reports it: 0 and the key's scan code.
KeyWord AltKey(std::uint8_t ch) {
  static constexpr std::uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (ch >= 'a' && ch <= 'z') return ExtendedKey(Letters[ch - 'a']);
  if (ch >= 'A' && ch <= 'Z') return ExtendedKey(Letters[ch - 'A']);
  if (ch >= '1' && ch <= '9') return ExtendedKey(static_cast<std::uint8_t>(0x78 + (ch - '1')));
  if (ch == '0') return ExtendedKey(0x81);
  return 0;
}

KeyWord FunctionKey(int n, bool shift) {
  return ExtendedKey(static_cast<std::uint8_t>((shift ? ShiftF1Scan : Scan::F1) + n - 1));
}

void Emit(std::vector<TerminalInput>& out, KeyWord key) {
  if (key != 0) out.push_back(TerminalInput{InputKind::Key, key});
}

void Begin(KeyDecoder& d, DecodeState state) {
  d.state = state;
  d.length = 0;
  d.marker = 0;
  d.paramCount = 0;
  for (std::uint32_t& p : d.params) p = 0;
  d.intermediates = false;
  d.malformed = false;
  d.x10Count = 0;
}

void Keep(KeyDecoder& d, std::uint8_t byte) {
  if (d.length < KeptBytes) d.kept[d.length] = byte;
  if (d.length < UINT32_MAX) ++d.length;
}

void ToGround(KeyDecoder& d) {
  d.state = DecodeState::Ground;
  d.length = 0;
}

// The terminal's own key string for the whole sequence, or 0.
KeyWord LearnedMatch(const KeyDecoder& d) {
  if (d.length > KeptBytes) return 0;
  for (int i = 0; i < d.learnedCount; ++i) {
    const LearnedKey& k = d.learned[i];
    if (k.length != d.length) continue;
    bool same = true;
    for (std::uint32_t j = 0; j < d.length && same; ++j) same = k.bytes[j] == d.kept[j];
    if (same) return k.key;
  }
  return 0;
}

// A mouse report's button code (xterm's numbering, without the X10 offset of 32).
void EmitMouse(std::vector<TerminalInput>& out, std::uint32_t button, std::uint32_t col, std::uint32_t row,
               bool release) {
  if (release || col == 0 || row == 0 || col > 9999 || row > 9999) return;
  if ((button & 32) != 0) return;  // motion
  InputKind kind;
  if ((button & 64) != 0) {
    if ((button & 3) == 0)
      kind = InputKind::WheelUp;
    else if ((button & 3) == 1)
      kind = InputKind::WheelDown;
    else
      return;
  } else if ((button & 3) == 0 && (button & 128) == 0) {
    kind = InputKind::MousePress;
  } else {
    return;  // other buttons, and X10's release
  }
  out.push_back(TerminalInput{kind, 0, static_cast<int>(col), static_cast<int>(row)});
}

std::uint32_t Param(const KeyDecoder& d, int i, std::uint32_t absent) {
  return i < d.paramCount ? d.params[i] : absent;
}

// Plain, or with Shift only (which the BIOS keys here do not tell apart).
bool PlainOrShift(std::uint32_t modifier) { return modifier <= 2; }

KeyWord CursorKey(std::uint8_t final) {
  switch (final) {
    case 'A': return ExtendedKey(Scan::Up);
    case 'B': return ExtendedKey(Scan::Down);
    case 'C': return ExtendedKey(Scan::Right);
    case 'D': return ExtendedKey(Scan::Left);
    case 'H': return ExtendedKey(Scan::Home);
    case 'F': return ExtendedKey(Scan::End);
    default: return 0;
  }
}

KeyWord TildeKey(std::uint32_t n, std::uint32_t modifier) {
  if (n >= 11 && n <= 21 && n != 16) {
    if (modifier != 1 && modifier != 2) return 0;
    int f = static_cast<int>(n <= 15 ? n - 10 : n - 11);
    return FunctionKey(f, modifier == 2);
  }
  if (!PlainOrShift(modifier)) return 0;
  switch (n) {
    case 1:
    case 7: return ExtendedKey(Scan::Home);
    case 4:
    case 8: return ExtendedKey(Scan::End);
    case 2: return ExtendedKey(Scan::Ins);
    case 3: return ExtendedKey(Scan::Del);
    case 5: return ExtendedKey(Scan::PgUp);
    case 6: return ExtendedKey(Scan::PgDn);
    default: return 0;  // paste markers (200, 201) and keys without a BIOS meaning
  }
}

void FinishCsi(KeyDecoder& d, std::uint8_t final, std::vector<TerminalInput>& out) {
  KeyWord learned = LearnedMatch(d);
  if (learned != 0) {
    Emit(out, learned);
    return;
  }
  if (d.malformed || d.intermediates || d.length > KeySequenceBound) return;
  if (d.marker == '<') {  // SGR mouse report
    if ((final == 'M' || final == 'm') && d.paramCount == 3)
      EmitMouse(out, d.params[0], d.params[1], d.params[2], final == 'm');
    return;
  }
  if (d.marker != 0) return;  // replies: device attributes, modes, ...
  std::uint32_t first = Param(d, 0, 1), modifier = Param(d, 1, 1);
  if (d.paramCount > 2) {
    if (final == 'M' && d.paramCount == 3 && d.params[0] >= 32)  // urxvt's decimal mouse report
      EmitMouse(out, d.params[0] - 32, d.params[1], d.params[2], false);
    return;
  }
  if (final == '~') {
    if (d.paramCount == 0) return;
    Emit(out, TildeKey(first, modifier));
    return;
  }
  if (first != 1) return;
  if (KeyWord k = CursorKey(final)) {
    if (PlainOrShift(modifier)) Emit(out, k);
    return;
  }
  if (final >= 'P' && final <= 'S' && d.paramCount == 2 && modifier == 2) {
    Emit(out, FunctionKey(final - 'P' + 1, true));
    return;
  }
  if (final == 'Z' && d.paramCount == 0) Emit(out, ShiftTabKey);
  // Everything else (focus reports, cursor reports, keys with Ctrl or Alt) is dropped.
}

// SS3 finals: the cursor keys, F1-F4, and the keypad in application mode.
KeyWord Ss3Key(std::uint8_t final, std::uint32_t modifier) {
  if (final >= 'P' && final <= 'S') {
    if (modifier != 1 && modifier != 2) return 0;
    return FunctionKey(final - 'P' + 1, modifier == 2);
  }
  if (!PlainOrShift(modifier)) return 0;
  if (KeyWord k = CursorKey(final)) return k;
  switch (final) {
    case 'M': return EnterKey;
    case 'p': return ExtendedKey(Scan::Ins);
    case 'q': return ExtendedKey(Scan::End);
    case 'r': return ExtendedKey(Scan::Down);
    case 's': return ExtendedKey(Scan::PgDn);
    case 't': return ExtendedKey(Scan::Left);
    case 'v': return ExtendedKey(Scan::Right);
    case 'w': return ExtendedKey(Scan::Home);
    case 'x': return ExtendedKey(Scan::Up);
    case 'y': return ExtendedKey(Scan::PgUp);
    case 'n': return ExtendedKey(Scan::Del);
    case 'j': return CharKey('*');
    case 'k': return CharKey('+');
    case 'm': return CharKey('-');
    case 'o': return CharKey('/');
    default: return 0;
  }
}

void TakeParameter(KeyDecoder& d, std::uint8_t byte) {
  if (byte >= '<' && byte <= '?') {
    if (d.length == 3 && d.marker == 0)
      d.marker = byte;
    else
      d.malformed = true;
    return;
  }
  if (d.paramCount == 0) d.paramCount = 1;
  if (byte == ';' || byte == ':') {
    if (d.paramCount < ParamMax)
      ++d.paramCount;
    else
      d.malformed = true;
    return;
  }
  std::uint32_t& p = d.params[d.paramCount - 1];
  p = p > 100000 ? p : p * 10 + (byte - '0');
}

void Ground(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out);

// A byte that cannot belong to the sequence in progress ends it (dropped) and is read afresh.
void Abort(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out) {
  ToGround(d);
  if (byte == Can || byte == Sub) return;
  Ground(d, byte, out);
}

void StartString(KeyDecoder& d) {
  Begin(d, DecodeState::String);
  d.length = 2;
  d.stringC2 = false;
}

// An eight-bit introducer (C1 control): the same as Esc and its letter.
bool StartC1(KeyDecoder& d, char32_t ch) {
  switch (ch) {
    case 0x9B:
      Begin(d, DecodeState::Csi);
      Keep(d, Esc);
      Keep(d, '[');
      return true;
    case 0x8F:
      Begin(d, DecodeState::Ss3);
      Keep(d, Esc);
      Keep(d, 'O');
      return true;
    case 0x90:
    case 0x98:
    case 0x9D:
    case 0x9E:
    case 0x9F: StartString(d); return true;
    default: return ch >= 0x80 && ch <= 0x9F;  // other C1 controls are no keys
  }
}

void TypeChar(KeyDecoder& d, char32_t ch, std::vector<TerminalInput>& out) {
  if (StartC1(d, ch)) return;
  Emit(out, KeyFromUnicode(ch));
}

void Ground(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out) {
  if (d.need > 0) {
    if ((byte & 0xC0) == 0x80) {
      d.pending = (d.pending << 6) | (byte & 0x3Fu);
      // Overlong forms (C0 AF for "/") and surrogates are no characters: dropped whole.
      if (--d.need == 0 && d.pending >= d.least && d.pending <= 0x10FFFF &&
          (d.pending < 0xD800 || d.pending > 0xDFFF))
        TypeChar(d, d.pending, out);
      return;
    }
    d.need = 0;  // a broken character is dropped; this byte starts afresh
  }
  if (byte == Esc) {
    Begin(d, DecodeState::Escape);
    Keep(d, Esc);
    return;
  }
  if (byte == CtrlC) {
    out.push_back(TerminalInput{InputKind::Break});
    return;
  }
  if (byte < 0x80) {
    Emit(out, KeyFromUnicode(byte));
    return;
  }
  // An eight-bit introducer starts its sequence in either kind of locale (under UTF-8 it
  // cannot be part of a character here): the sequence is then read, or dropped, whole.
  if (byte <= 0x9F) {
    StartC1(d, byte);
    return;
  }
  if (!d.utf8) {
    std::wint_t w = std::btowc(byte);
    if (w != WEOF) TypeChar(d, static_cast<char32_t>(w), out);
    return;
  }
  if ((byte >> 5) == 6) {
    d.pending = byte & 0x1Fu;
    d.least = 0x80;
    d.need = 1;
  } else if ((byte >> 4) == 14) {
    d.pending = byte & 0x0Fu;
    d.least = 0x800;
    d.need = 2;
  } else if ((byte >> 3) == 30) {
    d.pending = byte & 0x07u;
    d.least = 0x10000;
    d.need = 3;
  }
  // Anything else is no UTF-8 lead byte and is dropped.
}

void AfterEscape(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out) {
  switch (byte) {
    case '[':
      d.state = DecodeState::Csi;
      Keep(d, byte);
      return;
    case 'O':
      d.state = DecodeState::Ss3;
      Keep(d, byte);
      return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X': StartString(d); return;
    case Esc:
      Emit(out, EscKey);
      Begin(d, DecodeState::Escape);
      Keep(d, Esc);
      return;
    default: break;
  }
  if (byte >= 0x20 && byte <= 0x2F) {  // Esc, intermediates, final: no key
    d.state = DecodeState::Intermediate;
    return;
  }
  if (byte > 0x20 && byte < 0x7F) {
    ToGround(d);
    Emit(out, AltKey(byte));
    return;
  }
  if (byte == 0x7F) {  // Alt-Backspace
    ToGround(d);
    return;
  }
  // A control character or the start of a character: the Esc stands alone before it.
  ToGround(d);
  Emit(out, EscKey);
  Ground(d, byte, out);
}

void InCsi(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out) {
  if (byte >= 0x80 || (byte < 0x20 && byte != Esc)) {
    Abort(d, byte, out);
    return;
  }
  if (byte == Esc) {
    Begin(d, DecodeState::Escape);
    Keep(d, Esc);
    return;
  }
  if (byte == 0x7F) return;  // ignored inside sequences, as terminals do
  bool first = d.length == 2;
  Keep(d, byte);
  if (first && byte == '[') {  // the Linux console's F1-F5
    d.state = DecodeState::LinuxF;
    return;
  }
  if (byte >= 0x30 && byte <= 0x3F) {
    if (d.intermediates) d.malformed = true;
    TakeParameter(d, byte);
    return;
  }
  if (byte < 0x30) {
    d.intermediates = true;
    return;
  }
  if (first && byte == 'M') {  // X10 mouse report: three raw bytes follow
    d.state = DecodeState::X10;
    d.x10Count = 0;
    return;
  }
  FinishCsi(d, byte, out);
  ToGround(d);
}

void InSs3(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out) {
  if (byte >= 0x80 || byte < 0x20 || byte == 0x7F) {
    if (byte == Esc) {
      Begin(d, DecodeState::Escape);
      Keep(d, Esc);
      return;
    }
    Abort(d, byte, out);
    return;
  }
  Keep(d, byte);
  if (byte >= 0x30 && byte <= 0x3F) {  // a modifier before the final, as older xterms send
    TakeParameter(d, byte);
    return;
  }
  if (byte < 0x30) {
    d.intermediates = true;
    return;
  }
  KeyWord key = LearnedMatch(d);
  if (key == 0 && !d.malformed && !d.intermediates && d.length <= KeySequenceBound && d.marker == 0 &&
      d.paramCount <= 1)
    key = Ss3Key(byte, Param(d, 0, 1));
  ToGround(d);
  Emit(out, key);
}

}  // namespace

KeyWord KeyFromUnicode(char32_t ch) {
  switch (ch) {
    case 13:
    case 10: return EnterKey;
    case 27: return EscKey;
    case 9: return TabKey;
    case 8:
    case 127: return BackspaceKey;
    case 32: return SpaceKey;
    default: break;
  }
  // Ctrl-letters keep their control codes, as on DOS; NUL has no character of its own.
  if (ch > 0 && ch < 32) return CharKey(static_cast<std::uint8_t>(ch));
  int code = UnicodeToCp437(ch);
  if (code <= 0) return 0;
  return CharKey(static_cast<std::uint8_t>(code));
}

void KeyDecoderReset(KeyDecoder& d, bool utf8) {
  d.utf8 = utf8;
  d.need = 0;
  ToGround(d);
}

void KeyDecoderLearn(KeyDecoder& d, const char* bytes, KeyWord key) {
  if (bytes == nullptr || key == 0 || bytes[0] != Esc || d.learnedCount >= LearnedMax) return;
  LearnedKey k;
  int n = 0;
  for (; bytes[n] != 0; ++n) {
    if (n >= LearnedBytes) return;
    k.bytes[n] = static_cast<std::uint8_t>(bytes[n]);
  }
  if (n < 2) return;
  k.length = static_cast<std::uint8_t>(n);
  k.key = key;
  d.learned[d.learnedCount++] = k;
}

void KeyDecodeByte(KeyDecoder& d, std::uint8_t byte, std::vector<TerminalInput>& out) {
  switch (d.state) {
    case DecodeState::Ground: Ground(d, byte, out); return;
    case DecodeState::Escape: AfterEscape(d, byte, out); return;
    case DecodeState::Intermediate:
      if (byte >= 0x20 && byte <= 0x2F) return;
      if (byte >= 0x30 && byte <= 0x7E) {
        ToGround(d);
        return;
      }
      Abort(d, byte, out);
      return;
    case DecodeState::Csi: InCsi(d, byte, out); return;
    case DecodeState::LinuxF:
      ToGround(d);
      if (byte >= 'A' && byte <= 'E') {
        Emit(out, FunctionKey(byte - 'A' + 1, false));
        return;
      }
      if (byte < 0x20 || byte >= 0x7F) Abort(d, byte, out);
      return;
    case DecodeState::Ss3: InSs3(d, byte, out); return;
    case DecodeState::X10:
      d.x10[d.x10Count++] = byte;
      if (d.x10Count == 3) {
        ToGround(d);
        // Each byte is 32 more than its value; X10 counts positions from 1 too.
        if (d.x10[0] >= 32 && d.x10[1] > 32 && d.x10[2] > 32) {
          std::uint32_t b = d.x10[0] - 32u;
          EmitMouse(out, b, d.x10[1] - 32u, d.x10[2] - 32u, (b & 3) == 3 && (b & 64) == 0);
        }
      }
      return;
    case DecodeState::String: {
      // Nothing of a string is kept, so however long it runs it is dropped to its end.
      bool st = d.utf8 ? d.stringC2 && byte == 0x9C : byte == 0x9C;
      d.stringC2 = byte == 0xC2;
      if (byte == Bel || st || byte == Can || byte == Sub) {
        ToGround(d);
      } else if (byte == Esc) {
        d.state = DecodeState::StringEscape;
      }
      return;
    }
    case DecodeState::StringEscape:
      if (byte == '\\') {
        ToGround(d);
        return;
      }
      // Esc and anything but a backslash ends the string and starts a new sequence.
      Begin(d, DecodeState::Escape);
      Keep(d, Esc);
      AfterEscape(d, byte, out);
      return;
  }
}

int KeyDecoderWaitMs(const KeyDecoder& d) { return d.state == DecodeState::Escape ? d.escDelayMs : 0; }

int KeyEscDelayFrom(const char* value) {
  if (value == nullptr || *value == '\0') return KeyEscDelayMs;
  long ms = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return KeyEscDelayMs;
    ms = ms * 10 + (*p - '0');
    if (ms > KeyEscDelayMaxMs) ms = KeyEscDelayMaxMs;
  }
  return static_cast<int>(ms);
}

void KeyDecodeQuiet(KeyDecoder& d, std::vector<TerminalInput>& out) {
  if (d.state != DecodeState::Escape) return;
  Emit(out, EscKey);
  ToGround(d);
}

bool KeyDecoderAtRest(const KeyDecoder& d) { return d.state == DecodeState::Ground && d.need == 0; }
