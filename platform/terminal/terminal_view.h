// The terminal's size and what of the panels it shows: all 25 rows, a view of them that
// follows the cursor on a terminal down to MinRows, or a notice on one smaller than that.
#pragma once

#include "platform/terminal/pen.h"

constexpr int MinColumns = 80;
constexpr int MinRows = 20;
constexpr int PanelRows = 25;

struct TerminalView {
  int rows = 0, cols = 0;  // the terminal's size
  int top = 0;             // the screen row (0-based) on the terminal's top row
  bool noticeShown = false;
};

// Takes the terminal's size; true when it changed (what it shows must be painted anew).
bool TerminalViewResize(TerminalView& view, int rows, int cols);
bool TerminalViewTooSmall(const TerminalView& view);
// Moves the view of a short terminal so that the cursor's row (with the cursor hidden, the
// row changed last) is in sight, as little as that needs.
void TerminalViewPlace(TerminalView& view);
// Clears the terminal and sends the notice that it is too small.
void TerminalViewShowNotice(TerminalView& view, Pen& pen);
