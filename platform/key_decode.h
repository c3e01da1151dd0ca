// Reading keys from the terminal through curses: the presenter's input side.
#pragma once

#include <curses.h>

// Teaches curses the Home, End, cursor and function key sequences that multiplexers and
// other terminals send but the terminfo entry may not name.
void RegisterKeySequences();
// Takes every key waiting on the (non-blocking) window into the keyboard buffer; Ctrl-C
// raises Ctrl-Break. Returns whether a key arrived; resized tells of a size change.
bool ReadTerminalKeys(WINDOW* input, bool& resized);
