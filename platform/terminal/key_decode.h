// Reading keys from the terminal through curses: the presenter's input side.
#pragma once

#include <curses.h>

#include "platform/dos/bios_keyboard.h"

// Teaches curses the Home, End, cursor and function key sequences that multiplexers and
// other terminals send but the terminfo entry may not name.
void RegisterKeySequences();
// Takes every key waiting on the (non-blocking) window into the keyboard buffer; Ctrl-C
// raises Ctrl-Break. Returns whether a key arrived; resized tells of a size change.
bool ReadTerminalKeys(WINDOW* input, bool& resized);

// A curses key code or a Unicode character to a key word; 0 for keys that have no meaning here.
KeyWord KeyFromCursesKey(int key);
KeyWord KeyFromUnicode(char32_t ch);
