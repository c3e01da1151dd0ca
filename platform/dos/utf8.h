// UTF-8, one character at a time: the one encoder and decoder of the program, its tools and
// its tests. Header-only so that the tools take it without linking the platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes the UTF-8 form into buf (at least 4 bytes); returns its length. Async-signal-safe.
inline std::size_t EncodeUtf8(char32_t ch, char* buf) {
  if (ch < 0x80) {
    buf[0] = static_cast<char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (ch >> 6));
    buf[1] = static_cast<char>(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (ch >> 12));
    buf[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (ch & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (ch >> 18));
  buf[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (ch & 0x3F));
  return 4;
}

// Appends the UTF-8 form of a character; returns the number of bytes (no allocation when the
// string has room, so it serves signal-time output with a reserved buffer too).
inline std::size_t AppendUtf8(std::string& out, char32_t ch) {
  char buf[4];
  std::size_t n = EncodeUtf8(ch, buf);
  out.append(buf, n);
  return n;
}

// Decodes the character at s[i] and moves i past it. False, i unchanged, when the bytes there
// are no sequence: a lead byte of one to four bytes, then its continuation bytes, all inside s.
// The form is all that is checked: overlong forms and surrogates decode as they come, as the
// key script and the font tables have always been read.
inline bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& ch) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  if (i >= s.size()) return false;
  unsigned char b = byte(i);
  std::size_t extra = b < 0x80             ? 0
                      : (b & 0xE0) == 0xC0 ? 1
                      : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3
                                           : 4;
  if (extra == 4 || i + extra >= s.size()) return false;
  char32_t value = extra == 0 ? b : b & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return false;
    value = (value << 6) | (c & 0x3Fu);
  }
  ch = value;
  i += extra + 1;
  return true;
}
