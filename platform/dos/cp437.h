// Code page 437 and Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The glyphs go out as UTF-8; its encoder comes with this header.
#include "platform/dos/utf8.h"

// The glyph of a code (the control range as its picture characters; NUL as a blank).
char32_t Cp437ToUnicode(std::uint8_t code);
// The code of a Unicode character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t ch);
std::string Cp437ToUtf8(const std::string& bytes);
