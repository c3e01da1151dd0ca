// The console service of the run-time: a text window with its own cursor, a current
// attribute, running text output with scrolling, line input and key reading, pauses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text window in absolute screen positions from 1; an impossible window is ignored, as the
// run-time does. The cursor goes to the window's top left.
void ConsoleWindow(int x1, int y1, int x2, int y2);
int ConsoleWindowLeft();
int ConsoleWindowTop();
int ConsoleWindowRight();
int ConsoleWindowBottom();
// Cursor relative to the window, from 1; a position outside the window is ignored.
void ConsoleGotoXY(int x, int y);
int ConsoleWhereX();
int ConsoleWhereY();

void ConsoleSetAttr(std::uint8_t attr);
std::uint8_t ConsoleAttr();

void ConsoleClearWindow();
void ConsoleClearToEol();
void ConsoleInsertLine();
void ConsoleDeleteLine();

// Running text in code page 437: CR, LF, BS and BEL act, other bytes are drawn; the text wraps
// at the window's right edge and scrolls inside the window.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLn(std::string_view text = {});
void ConsoleWriteNumber(long value, int width = 0);
// The program's last words (a fatal report, the ^C of a Ctrl-Break) on a row of their own:
// they ignore the text window, as DOS's own output does; a line end comes first when the
// cursor is not at the start of a row, and the rest of the row is cleared after the text.
void ConsoleWriteClosingLine(std::string_view text);
// Lines that running text has scrolled out so far (any window): a caller that redraws what it
// wrote can tell how far its earlier lines moved up.
long ConsoleScrolledLines();

// Line input with echo: Backspace removes the last character, Escape clears the line, Enter
// ends it (and moves to the next line). At most 255 characters.
std::string ConsoleReadLine();
// One key without echo: an extended key gives 0 and then, on the next call, its scan code.
std::uint8_t ConsoleReadKey();
bool ConsoleKeyPressed();
// Waits for a key or a mouse event: true when a mouse event is queued (MouseTake), false when
// ConsoleReadKey has a key to give.
bool ConsoleWaitKeyOrMouse();
// Pause in milliseconds.
void ConsoleDelay(unsigned ms);

// Switches to text mode 3 (or the given BIOS mode); with font8x8 the 8 x 8 character set is
// loaded (50 rows on vga, 43 on ega). The window becomes the whole screen.
void ConsoleTextMode(std::uint8_t mode, bool font8x8);

// Start-up state: full 25-row window at the hardware cursor, attribute 07h.
void ConsoleReset();
