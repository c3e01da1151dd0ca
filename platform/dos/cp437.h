// Code page 437 and Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The glyph of a code (the control range as its picture characters; NUL as a blank).
char32_t Cp437ToUnicode(std::uint8_t code);
// The code of a Unicode character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t ch);
// Appends the UTF-8 form of a character; returns the number of bytes (no allocation when the
// string has room, so it serves signal-time output with a reserved buffer too).
std::size_t AppendUtf8(std::string& out, char32_t ch);
// Writes the UTF-8 form into buf (at least 4 bytes); returns its length. Async-signal-safe.
std::size_t EncodeUtf8(char32_t ch, char* buf);
std::string Cp437ToUtf8(const std::string& bytes);
