// Decimal numbers as the drive table's screens and file show them.
#pragma once

#include "common/text.h"

// The value right-aligned in a field of the given width (wider when it needs more digits).
inline Text<12> NumberText(long value, int width = 0) {
  char digits[12];
  int n = 0;
  bool negative = value < 0;
  unsigned long rest = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 && n < 11);
  if (negative && n < 11) digits[n++] = '-';
  char text[12];
  std::size_t length = 0;
  for (int pad = width - n; pad > 0 && length < sizeof text; --pad) text[length++] = ' ';
  while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  return Text<12>(std::string_view(text, length));
}
