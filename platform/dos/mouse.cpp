/*
 * Tells double clicks from single ones and keeps mouse events in a ring of 16 until MouseTake
 * hands them out, oldest first. The ring and the memory of the last click are separate state:
 * MouseFlush empties the first and leaves the second, so a flushed click can still begin a double
 * click.
 */
#include "platform/dos/mouse.h"

#include "platform/dos/clock.h"

namespace {

constexpr int QueueSize = 16;

struct MouseQueue {
  MouseEvent events[QueueSize];
  int head = 0, count = 0;
  bool haveLast = false;  // the last click, for double clicks
  int lastCol = 0, lastRow = 0;
  std::uint64_t lastMs = 0;
};

MouseQueue Mouse;

}  // namespace

void MousePush(MouseAction action, int col, int row) {
  if (action == MouseAction::Click) {
    std::uint64_t now = ClockNowMs();
    if (Mouse.haveLast && Mouse.lastCol == col && Mouse.lastRow == row &&
        now - Mouse.lastMs <= MouseDoubleClickMs) {
      action = MouseAction::DoubleClick;
      Mouse.haveLast = false;  // a third click starts again
    } else {
      Mouse.haveLast = true;
      Mouse.lastCol = col;
      Mouse.lastRow = row;
      Mouse.lastMs = now;
    }
  }
  if (Mouse.count == QueueSize) return;  // a full queue drops what comes: the mouse is no key
  // The free slot lies count places past the oldest, wrapped: head 14 with 3 queued gives slot 1.
  Mouse.events[(Mouse.head + Mouse.count) % QueueSize] = MouseEvent{action, col, row};
  ++Mouse.count;
}

bool MousePending() { return Mouse.count > 0; }

bool MouseTake(MouseEvent& event) {
  if (Mouse.count == 0) return false;
  event = Mouse.events[Mouse.head];
  Mouse.head = (Mouse.head + 1) % QueueSize;
  --Mouse.count;
  return true;
}

void MouseFlush() {
  Mouse.head = 0;
  Mouse.count = 0;
}

void MouseForgetClick() { Mouse.haveLast = false; }
