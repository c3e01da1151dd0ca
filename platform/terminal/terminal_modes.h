// The terminal taken into full-screen use and given back as curses does it (the same bytes in
// the same order, the same modes), from the terminfo entry alone: the curses library and its
// screens, which cost more at every start than all the rest of the first screen, are not loaded.
#pragma once

#include <termios.h>
#include <string>

// Loads the terminfo entry of `name` for the terminal on fd, with its size as curses reckons
// it (the terminal's, else LINES and COLUMNS, else the entry's); false when there is no entry,
// or it is one curses refuses (a hardcopy or generic type). The entry stays current until
// TerminfoUnload.
bool TerminfoLoad(const char* name, int fd);
void TerminfoUnload();
// The rows of the terminal as loading the entry found them.
int TerminfoRows();
int TerminfoColumns();

// The modes of full-screen use from the ones the terminal had: bytes one at a time as typed, no
// echo, no line editing, no signal or flow-control keys, no CR/NL translation either way.
termios FullScreenModes(const termios& found);

// The bytes that enter full-screen use on a terminal of `rows` rows, and the ones that leave
// it (the cursor to the bottom row, the alternate screen left, the keypad back to local). The
// first entry also switches on the line-drawing set and the meta key, and sets the keypad local.
std::string FullScreenEnter(bool first, int rows);
std::string FullScreenLeave(int rows);
