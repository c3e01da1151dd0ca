/*
 * Fits the panels to the terminal's size: a resize drops the notice flag, and placing slides `top`
 * only as far as the target row requires.
 */
#include "platform/terminal/terminal_view.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/dos/video.h"

bool TerminalViewResize(TerminalView& view, int rows, int cols) {
  if (rows == view.rows && cols == view.cols) return false;
  view.rows = rows;
  view.cols = cols;
  view.noticeShown = false;
  return true;
}

bool TerminalViewTooSmall(const TerminalView& view) { return view.rows < MinRows || view.cols < MinColumns; }

void TerminalViewPlace(TerminalView& view) {
  if (view.rows >= PanelRows) {
    view.top = 0;
    return;
  }
  int row = CursorRow();
  int target = CursorShown() && row < PanelRows ? row : VideoLastChangedRow();
  int top = view.top;
  // A target outside the panels moves nothing; the old top is only clamped below.
  if (target >= 0 && target < PanelRows) {
    if (target < top) top = target;
    // With 20 rows and top 0, target row 22 gives top 3.
    if (target >= top + view.rows) top = target - view.rows + 1;
  }
  // A top kept from a shorter terminal can be too large: at 24 rows, 5 becomes 1.
  int highest = PanelRows - view.rows;
  view.top = top < 0 ? 0 : top > highest ? highest : top;
}

void TerminalViewShowNotice(TerminalView& view, Pen& pen) {
  PenClearScreen(pen);
  char text[160];
  std::snprintf(text, sizeof text, "kxsetup needs a terminal of at least %d x %d (this one is %d x %d).",
                MinColumns, MinRows, view.cols, view.rows);
  std::string line(text);
  // Leaves the last column free, so the notice cannot wrap.
  if (static_cast<int>(line.size()) > view.cols - 1)
    line.resize(view.cols > 1 ? static_cast<std::size_t>(view.cols - 1) : 0);
  PenPut(pen, line);
  pen.posKnown = false;
  view.noticeShown = true;
  PenSend(pen);
}
