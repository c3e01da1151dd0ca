#include "platform/runtime/console.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/clock.h"
#include "platform/dos/video.h"
#include "platform/runtime/display_updates.h"
#include "platform/runtime/keyboard.h"
#include "platform/runtime/program_exit.h"
#include "platform/runtime/snapshot.h"
#include "platform/terminal/presenter.h"

namespace {

struct ConsoleState {
  int x1 = 1, y1 = 1, x2 = 80, y2 = 25;  // window, absolute from 1
  std::uint8_t attr = 0x07;
  int pendingScan = -1;  // second byte of an extended key
};

ConsoleState Console;
long ScrolledLines = 0;

std::uint8_t* Cell(int column, int row) {  // absolute from 1
  return VideoActiveMemory() + ((row - 1) * VideoColumns + (column - 1)) * 2;
}

// Stores a cell, noting its row when that changes what the screen shows.
void Store(std::uint8_t* c, int row, std::uint8_t ch, std::uint8_t attr) {
  if (c[0] == ch && c[1] == attr) return;
  c[0] = ch;
  c[1] = attr;
  VideoRowChanged(row - 1);
}

// Cells blanked in the console's attribute, the row noted when that changed any of them.
void BlankRow(int row, int from, int to) {
  if (from > to) return;
  std::uint8_t* c = Cell(from, row);
  // Four cells at a time, as the video memory lays them out (character, then attribute).
  const std::uint8_t cells[8] = {0x20, Console.attr, 0x20, Console.attr,
                                 0x20, Console.attr, 0x20, Console.attr};
  std::uint64_t four = 0, changed = 0;
  std::memcpy(&four, cells, sizeof four);
  int n = to - from + 1, x = 0;
  for (; x + 4 <= n; x += 4, c += 8) {
    std::uint64_t was = 0;
    std::memcpy(&was, c, sizeof was);
    changed |= was ^ four;
    std::memcpy(c, &four, sizeof four);
  }
  for (; x < n; ++x, c += 2) {
    changed |= static_cast<std::uint64_t>(c[0] ^ cells[0]) | static_cast<std::uint64_t>(c[1] ^ cells[1]);
    c[0] = cells[0];
    c[1] = cells[1];
  }
  if (changed != 0) VideoRowChanged(row - 1);
}

// The window's part of a row takes that of another, moved whole; the row is noted only when
// what it shows changes. Rows wider than the window keep their outside cells.
void CopyRow(int fromRow, int toRow) {
  std::size_t bytes = static_cast<std::size_t>(Console.x2 - Console.x1 + 1) * 2;
  std::uint8_t* d = Cell(Console.x1, toRow);
  const std::uint8_t* s = Cell(Console.x1, fromRow);
  if (std::memcmp(d, s, bytes) == 0) return;
  std::memmove(d, s, bytes);
  VideoRowChanged(toRow - 1);
}

// Scrolls the rows top..bottom of the window up by one and blanks the last.
void ScrollUp(int top, int bottom) {
  for (int y = top; y < bottom; ++y) CopyRow(y + 1, y);
  BlankRow(bottom, Console.x1, Console.x2);
  VideoTouched();
}

void ScrollDown(int top, int bottom) {
  for (int y = bottom; y > top; --y) CopyRow(y - 1, y);
  BlankRow(top, Console.x1, Console.x2);
  VideoTouched();
}

int AbsColumn() { return CursorColumn() + 1; }
int AbsRow() { return CursorRow() + 1; }
void SetAbs(int column, int row) { SetHardwareCursor(column - 1, row - 1); }

void LineFeed() {
  int row = AbsRow();
  if (row >= Console.y2) {
    ScrollUp(Console.y1, Console.y2);
    ++ScrolledLines;
  } else {
    SetAbs(AbsColumn(), row + 1);
  }
}

void CheckBreak();

void WriteRaw(std::string_view text) {
  for (char ch : text) {
    auto b = static_cast<std::uint8_t>(ch);
    int col = AbsColumn();
    switch (b) {
      case 7: break;  // the bell stays silent
      case 8:
        if (col > Console.x1) SetAbs(col - 1, AbsRow());
        break;
      case 10: LineFeed(); break;
      case 13: SetAbs(Console.x1, AbsRow()); break;
      default: {
        Store(Cell(col, AbsRow()), AbsRow(), b, Console.attr);
        if (col >= Console.x2) {
          SetAbs(Console.x1, AbsRow());
          LineFeed();
        } else {
          SetAbs(col + 1, AbsRow());
        }
        break;
      }
    }
  }
  VideoTouched();
  DisplayUpdatePaced();
}

void ClosingLine(std::string_view text) {
  int column = AbsColumn(), row = AbsRow();
  Console.x1 = 1;
  Console.y1 = 1;
  Console.x2 = VideoColumns;
  Console.y2 = VideoRows();
  if (row > Console.y2) row = Console.y2;
  SetAbs(column, row);
  if (column != 1) WriteRaw("\r\n");
  WriteRaw(text);
  BlankRow(AbsRow(), AbsColumn(), Console.x2);
  WriteRaw("\r\n");
}

[[noreturn]] void BreakExit() {
  BiosKeyboardFlushBuffer();
  Console.pendingScan = -1;
  ClosingLine("^C");
  ProgramExit(ExitCtrlBreak);
}

void CheckBreak() {
  if (BiosKeyboardTakeBreak()) BreakExit();
}

KeyWord ReadWord() {
  CheckBreak();
  KeyWord k = KeyboardRead();
  CheckBreak();
  return k;
}

}  // namespace

void ConsoleReset() {
  Console = ConsoleState{};
  Console.y2 = VideoRows();
}

void ConsoleWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > VideoColumns || y2 > VideoRows() || x1 > x2 || y1 > y2) return;
  Console.x1 = x1;
  Console.y1 = y1;
  Console.x2 = x2;
  Console.y2 = y2;
  SetAbs(x1, y1);
}

int ConsoleWindowLeft() { return Console.x1; }
int ConsoleWindowTop() { return Console.y1; }
int ConsoleWindowRight() { return Console.x2; }
int ConsoleWindowBottom() { return Console.y2; }

void ConsoleGotoXY(int x, int y) {
  int ax = Console.x1 + x - 1;
  int ay = Console.y1 + y - 1;
  if (x < 1 || y < 1 || ax > Console.x2 || ay > Console.y2) return;
  SetAbs(ax, ay);
}

int ConsoleWhereX() { return AbsColumn() - Console.x1 + 1; }
int ConsoleWhereY() { return AbsRow() - Console.y1 + 1; }

void ConsoleSetAttr(std::uint8_t attr) { Console.attr = attr; }
std::uint8_t ConsoleAttr() { return Console.attr; }

void ConsoleClearWindow() {
  for (int y = Console.y1; y <= Console.y2; ++y) BlankRow(y, Console.x1, Console.x2);
  SetAbs(Console.x1, Console.y1);
  VideoTouched();
}

void ConsoleClearToEol() {
  BlankRow(AbsRow(), AbsColumn(), Console.x2);
  VideoTouched();
}

void ConsoleInsertLine() { ScrollDown(AbsRow(), Console.y2); }
void ConsoleDeleteLine() { ScrollUp(AbsRow(), Console.y2); }

void ConsoleWrite(std::string_view text) {
  CheckBreak();
  WriteRaw(text);
}

void ConsoleWriteLn(std::string_view text) {
  CheckBreak();
  WriteRaw(text);
  WriteRaw("\r\n");
}

void ConsoleWriteNumber(long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", width, value);
  ConsoleWrite(buf);
}

void ConsoleWriteClosingLine(std::string_view text) { ClosingLine(text); }

long ConsoleScrolledLines() { return ScrolledLines; }

std::uint8_t ConsoleReadKey() {
  if (Console.pendingScan >= 0) {
    auto scan = static_cast<std::uint8_t>(Console.pendingScan);
    Console.pendingScan = -1;
    return scan;
  }
  KeyWord k = ReadWord();
  auto ch = static_cast<std::uint8_t>(k & 0xFF);
  if (ch == 0) Console.pendingScan = k >> 8;
  return ch;
}

bool ConsoleKeyPressed() { return Console.pendingScan >= 0 || KeyboardPeek(); }

bool ConsoleWaitKeyOrMouse() { return Console.pendingScan < 0 && KeyboardWaitKeyOrMouse(); }

std::string ConsoleReadLine() {
  std::string line;
  for (;;) {
    KeyWord k = ReadWord();
    auto ch = static_cast<std::uint8_t>(k & 0xFF);
    if (ch == 0) continue;  // extended keys do not edit the line
    if (ch == 13) {
      WriteRaw("\r\n");
      return line;
    }
    if (ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        WriteRaw("\b \b");
      }
      continue;
    }
    if (ch == 27) {
      while (!line.empty()) {
        line.pop_back();
        WriteRaw("\b \b");
      }
      continue;
    }
    if (ch < 32) continue;
    if (line.size() >= 255) continue;
    line.push_back(static_cast<char>(ch));
    WriteRaw(std::string_view(line).substr(line.size() - 1));
  }
}

void ConsoleDelay(unsigned ms) {
  SnapshotPause();
  DisplayUpdateNow();
  if (ClockIsVirtual() || !PresenterActive()) {
    ClockSleepMs(ms);
    return;
  }
  std::uint64_t end = ClockRealMs() + ms;
  for (;;) {
    std::uint64_t now = ClockRealMs();
    if (now >= end) break;
    PresenterPollInput(static_cast<int>(end - now));
  }
}

void ConsoleTextMode(std::uint8_t mode, bool font8x8) {
  Regs r;
  r.ax = mode;
  Int10(r);
  if (font8x8) {
    Regs f;
    f.ax = 0x1112;
    Int10(f);
  }
  Console.x1 = 1;
  Console.y1 = 1;
  Console.x2 = VideoColumns;
  Console.y2 = VideoRows();
  Console.attr = 0x07;
  SetAbs(1, 1);
}
