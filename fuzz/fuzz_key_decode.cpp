// The terminal key decoder on arbitrary bytes, and on streams built from the input out of
// text and the strings terminals send (control sequences, SS3, OSC/DCS/APC/PM/SOS strings,
// mouse reports, pastes, lone Esc, raw eight-bit introducers, overlong and surrogate UTF-8),
// each cut by pauses anywhere but right after an Esc. Checked: every key is a real key word;
// text between the strings is typed exactly; a string gives at most one key (a mouse report, a
// string and a malformed character none), however long it runs and wherever it pauses; a lone
// Esc is Esc after the quiet spell; the decoder is back at rest after each piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/utf8.h"
#include "platform/terminal/key_decode.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  bool More() const { return at < size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::uint8_t In(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint8_t>(low + Byte() % (high - low + 1));
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckOutputs(const std::vector<TerminalInput>& out) {
  for (const TerminalInput& t : out) {
    if (t.kind == InputKind::Key) Check(t.key != 0);
    if (t.kind == InputKind::MousePress || t.kind == InputKind::WheelUp || t.kind == InputKind::WheelDown)
      Check(t.col >= 1 && t.row >= 1 && t.key == 0);
  }
}

// Pauses after the bytes whose bit is set (byte i: bit i % 8), longer than any wait of the
// decoder's; never right after an Esc, which is the Esc key after its delay.
std::uint8_t pauses = 0;

std::vector<TerminalInput> Feed(KeyDecoder& d, const std::string& bytes) {
  std::vector<TerminalInput> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    KeyDecodeByte(d, static_cast<std::uint8_t>(bytes[i]), out);
    if (bytes[i] != '\x1b' && ((pauses >> (i % 8)) & 1) != 0) {
      Check(KeyDecoderWaitMs(d) == 0);
      KeyDecodeQuiet(d, out);
    }
  }
  CheckOutputs(out);
  return out;
}

std::size_t Keys(const std::vector<TerminalInput>& out) {
  std::size_t n = 0;
  for (const TerminalInput& t : out) n += t.kind == InputKind::Key ? 1 : 0;
  return n;
}

std::string Printable(Input& in, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && in.More(); ++i) s += static_cast<char>(in.In(0x20, 0x7E));
  return s;
}

void TypedExactly(KeyDecoder& d, const std::string& text) {
  std::vector<TerminalInput> out = Feed(d, text);
  Check(out.size() == text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    Check(out[i].kind == InputKind::Key && out[i].key == KeyFromUnicode(static_cast<unsigned char>(text[i])));
  }
}

// One piece of the stream, checked on its own.
void Piece(KeyDecoder& d, Input& in) {
  const std::string esc = "\x1b";
  pauses = in.Byte() % 3 == 0 ? in.Byte() : 0;
  switch (in.Byte() % 12) {
    case 0: TypedExactly(d, Printable(in, in.Byte() % 8 + 1)); break;
    case 1: {  // a control sequence: parameters, intermediates, a final byte
      std::string s = esc + "[";
      std::size_t n = in.Byte() % 4 == 0 ? 300 : in.Byte() % 12;
      for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(in.In(0x30, 0x3F));
      if (in.Byte() % 5 == 0) s += static_cast<char>(in.In(0x20, 0x2F));
      auto final = static_cast<char>(in.In(0x40, 0x7E));
      if (s.size() == 2 && (final == '[' || final == 'M')) {
        s += final == '[' ? std::string("[") + static_cast<char>(in.In('A', 'E')) : std::string("M!!!");
      } else {
        s += final;
      }
      std::vector<TerminalInput> out = Feed(d, s);
      Check(out.size() <= 1);
      break;
    }
    case 2: {  // SS3, with a modifier at times
      std::string s = esc + "O";
      if (in.Byte() % 3 == 0) s += static_cast<char>(in.In('1', '9'));
      s += static_cast<char>(in.In(0x40, 0x7E));
      Check(Feed(d, s).size() <= 1);
      break;
    }
    case 3: {  // OSC, DCS, APC, PM or SOS, any bytes inside, BEL or ST at the end
      static const char Intro[] = {']', 'P', '_', '^', 'X'};
      std::string s = esc + Intro[in.Byte() % 5];
      std::uint8_t size = in.Byte();
      std::size_t n = size % 64 == 1 ? (1U << 20) + 100 : size % 2 == 0 ? 5000 : in.Byte() % 40;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = in.More() ? in.Byte() : 'q';
        if (b == 0x07 || b == 0x1B || b == 0x18 || b == 0x1A || b == 0x9C || b == 0xC2) b = 'z';
        s += static_cast<char>(b);
      }
      static const char* const End[] = {"\x07", "\x1b\\", "\x18", "\x1a", "\xC2\x9C"};
      s += End[in.Byte() % 5];
      Check(Feed(d, s).empty());
      break;
    }
    case 4: {  // X10 mouse report: three raw bytes of any value
      std::string s = esc + "[M";
      for (int i = 0; i < 3; ++i) s += static_cast<char>(in.Byte());
      std::vector<TerminalInput> out = Feed(d, s);
      Check(out.size() <= 1 && Keys(out) == 0);
      break;
    }
    case 5: {  // SGR mouse report
      std::string s = esc + "[<" + std::to_string(in.Byte()) + ";" + std::to_string(in.Byte() * 3) + ";" +
                      std::to_string(in.Byte()) + (in.Byte() % 2 == 0 ? "M" : "m");
      std::vector<TerminalInput> out = Feed(d, s);
      Check(out.size() <= 1 && Keys(out) == 0);
      break;
    }
    case 6: {  // a lone Esc and the quiet spell after it
      std::vector<TerminalInput> out = Feed(d, esc);
      Check(out.empty() && KeyDecoderWaitMs(d) == KeyEscDelayMs);
      KeyDecodeQuiet(d, out);
      Check(out.size() == 1 && out[0].key == CharKey(27, 0x01));
      break;
    }
    case 7: {  // a bracketed paste: the text inside is typed
      Check(Feed(d, esc + "[200~").empty());
      TypedExactly(d, Printable(in, in.Byte() % 16));
      Check(Feed(d, esc + "[201~").empty());
      break;
    }
    case 8: {  // one UTF-8 character
      char32_t ch = static_cast<char32_t>(in.Byte() | (in.Byte() << 8) | ((in.Byte() % 17) << 16));
      if (ch < 0xA0 || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xE9;
      std::string s;
      AppendUtf8(s, ch);
      std::vector<TerminalInput> out = Feed(d, s);
      Check(out.size() <= 1);
      if (!out.empty()) Check(out[0].key == KeyFromUnicode(ch));
      break;
    }
    case 9: {  // an overlong or surrogate form, or one past U+10FFFF: no character
      std::uint8_t last = in.In(0x80, 0xBF);
      static const std::string Bad[] = {std::string("\xC0"), "\xC1",         "\xE0\x80", "\xE0\x9F",
                                        "\xF0\x80\x80",      "\xF0\x8F\xBF", "\xED\xA0", "\xED\xBF",
                                        "\xF4\x90\x80",      "\xF7\xBF\xBF"};
      Check(Feed(d, Bad[in.Byte() % 10] + static_cast<char>(last)).empty());
      break;
    }
    case 10: {  // a raw eight-bit CSI or SS3 under UTF-8: at most one key, none of its bytes typed
      std::string s = in.Byte() % 2 == 0 ? "\x9B" : "\x8F";
      std::size_t n = in.Byte() % 8;
      for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(in.In(0x30, 0x3F));
      s += static_cast<char>(in.In(0x40, 0x7E));
      if (s.size() == 2 && s[0] == '\x9B' && (s[1] == '[' || s[1] == 'M')) s += s[1] == '[' ? "A" : "!!!";
      Check(Feed(d, s).size() <= 1);
      break;
    }
    case 11: {  // a raw eight-bit string introducer under UTF-8, printable text, BEL
      static const char Intro[] = {'\x90', '\x98', '\x9D', '\x9E', '\x9F'};
      std::string s(1, Intro[in.Byte() % 5]);
      s += Printable(in, in.Byte() % 40) + "\x07";
      Check(Feed(d, s).empty());
      break;
    }
  }
  Check(KeyDecoderWaitMs(d) == 0 && KeyDecoderAtRest(d));  // at rest between pieces
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  KeyDecoder d;
  KeyDecoderReset(d, true);
  Input in{data + 1, size - 1};
  if (data[0] % 2 == 0) {
    // Raw bytes, in either kind of locale; afterwards the decoder must be usable as new.
    KeyDecoderReset(d, data[0] % 4 == 0);
    std::vector<TerminalInput> out;
    for (std::size_t i = 1; i < size; ++i) KeyDecodeByte(d, data[i], out);
    KeyDecodeQuiet(d, out);
    CheckOutputs(out);
    Check(KeyDecoderWaitMs(d) == 0);
    KeyDecoderReset(d, true);
    out = Feed(d, "\x1b");
    KeyDecodeQuiet(d, out);
    Check(out.size() == 1 && out[0].key == CharKey(27, 0x01));
    TypedExactly(d, "x");
    return 0;
  }
  while (in.More()) Piece(d, in);
  return 0;
}
