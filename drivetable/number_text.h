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
  Text<12> t;
  for (int pad = width - n; pad > 0; --pad) t.Append(' ');
  while (n > 0) t.Append(digits[--n]);
  return t;
}
