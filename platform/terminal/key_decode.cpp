// Terminal keys as the BIOS would deliver them.
#include "platform/terminal/key_decode.h"

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/cp437.h"

namespace {

constexpr KeyWord EnterKey = CharKey(13, 0x1C);
constexpr KeyWord EscKey = CharKey(27, 0x01);
constexpr KeyWord TabKey = CharKey(9, 0x0F);
constexpr KeyWord BackspaceKey = CharKey(8, 0x0E);
constexpr KeyWord SpaceKey = CharKey(32, 0x39);
constexpr std::uint8_t ShiftTabScan = 0x0F;

// Alt with a letter or digit, as the BIOS reports it: 0 and the key's scan code.
KeyWord AltKey(wint_t ch) {
  static constexpr std::uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (ch >= 'a' && ch <= 'z') return ExtendedKey(Letters[ch - 'a']);
  if (ch >= 'A' && ch <= 'Z') return ExtendedKey(Letters[ch - 'A']);
  if (ch >= '1' && ch <= '9') return ExtendedKey(static_cast<std::uint8_t>(0x78 + (ch - '1')));
  if (ch == '0') return ExtendedKey(0x81);
  return 0;
}

struct Reader {
  WINDOW* input;
  bool resized = false;
};

bool Push(KeyWord k) {
  if (k == 0) return false;
  KeyboardPush(k);
  return true;
}

bool TakeKeyCode(Reader& r, int code) {
  if (code == KEY_RESIZE) {
    r.resized = true;
    return false;
  }
  return Push(KeyFromCursesKey(code));
}

bool TakeChar(wint_t ch) {
  if (ch == 3) {
    KeyboardRaiseBreak();
    return true;
  }
  return Push(KeyFromUnicode(static_cast<char32_t>(ch)));
}

// An unknown escape sequence that arrived in one piece is skipped whole, not typed.
void SkipSequence(Reader& r, wint_t intro) {
  wint_t ch = 0;
  if (intro == 'O') {
    wget_wch(r.input, &ch);
    return;
  }
  for (int i = 0; i < 32; ++i) {
    if (wget_wch(r.input, &ch) != OK) return;
    if (ch >= 0x40 && ch <= 0x7E) return;
  }
}

// curses hands out a lone ESC when nothing followed in time or the bytes after it name no
// key; what is already waiting tells the two apart.
bool TakeEscape(Reader& r) {
  for (;;) {
    wint_t next = 0;
    int got = wget_wch(r.input, &next);
    if (got == ERR) return Push(EscKey);
    if (got == KEY_CODE_YES) {
      Push(EscKey);
      TakeKeyCode(r, static_cast<int>(next));
      return true;
    }
    if (next == 27) {
      Push(EscKey);
      continue;
    }
    if (next == '[' || next == 'O') {
      SkipSequence(r, next);
      return false;
    }
    return Push(AltKey(next));
  }
}

}  // namespace

KeyWord KeyFromCursesKey(int key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) {
    return ExtendedKey(static_cast<std::uint8_t>(Scan::F1 + (key - KEY_F(1))));
  }
  switch (key) {
    case KEY_UP:
    case KEY_SR: return ExtendedKey(Scan::Up);
    case KEY_DOWN:
    case KEY_SF: return ExtendedKey(Scan::Down);
    case KEY_LEFT:
    case KEY_SLEFT: return ExtendedKey(Scan::Left);
    case KEY_RIGHT:
    case KEY_SRIGHT: return ExtendedKey(Scan::Right);
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1:
    case KEY_FIND: return ExtendedKey(Scan::Home);
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:
    case KEY_SELECT: return ExtendedKey(Scan::End);
    case KEY_PPAGE:
    case KEY_A3: return ExtendedKey(Scan::PgUp);
    case KEY_NPAGE:
    case KEY_C3: return ExtendedKey(Scan::PgDn);
    case KEY_IC: return ExtendedKey(Scan::Ins);
    case KEY_DC: return ExtendedKey(Scan::Del);
    case KEY_BTAB: return ExtendedKey(ShiftTabScan);
    case KEY_BACKSPACE: return BackspaceKey;
    case KEY_ENTER: return EnterKey;
    default: return 0;
  }
}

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

void RegisterKeySequences() {
  struct Seq {
    const char* bytes;
    int key;
  };
  static const Seq Extra[] = {
      {"\x1b[1~", KEY_HOME},  {"\x1b[7~", KEY_HOME},   {"\x1b[H", KEY_HOME},   {"\x1bOH", KEY_HOME},
      {"\x1b[4~", KEY_END},   {"\x1b[8~", KEY_END},    {"\x1b[F", KEY_END},    {"\x1bOF", KEY_END},
      {"\x1b[A", KEY_UP},     {"\x1b[B", KEY_DOWN},    {"\x1b[C", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},
      {"\x1bOA", KEY_UP},     {"\x1bOB", KEY_DOWN},    {"\x1bOC", KEY_RIGHT},  {"\x1bOD", KEY_LEFT},
      {"\x1b[2~", KEY_IC},    {"\x1b[3~", KEY_DC},     {"\x1b[5~", KEY_PPAGE}, {"\x1b[6~", KEY_NPAGE},
      {"\x1bOP", KEY_F(1)},   {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},
      {"\x1b[11~", KEY_F(1)}, {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)}, {"\x1b[14~", KEY_F(4)},
      {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)},
      {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[[A", KEY_F(1)},  {"\x1b[[B", KEY_F(2)},
      {"\x1b[[C", KEY_F(3)},  {"\x1b[[D", KEY_F(4)},   {"\x1b[[E", KEY_F(5)},
  };
  for (const Seq& s : Extra) {
    if (key_defined(s.bytes) == 0) define_key(s.bytes, s.key);
  }
}

bool ReadTerminalKeys(WINDOW* input, bool& resized) {
  Reader r{input};
  bool got = false;
  for (;;) {
    wint_t ch = 0;
    int kind = wget_wch(input, &ch);
    if (kind == ERR) break;
    if (kind == KEY_CODE_YES)
      got |= TakeKeyCode(r, static_cast<int>(ch));
    else if (ch == 27)
      got |= TakeEscape(r);
    else
      got |= TakeChar(ch);
  }
  resized = r.resized;
  return got;
}
