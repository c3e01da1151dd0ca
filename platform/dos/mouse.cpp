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

MouseQueue Q;

}  // namespace

void MousePush(MouseAction action, int col, int row) {
  if (action == MouseAction::Click) {
    std::uint64_t now = ClockNowMs();
    if (Q.haveLast && Q.lastCol == col && Q.lastRow == row && now - Q.lastMs <= MouseDoubleClickMs) {
      action = MouseAction::DoubleClick;
      Q.haveLast = false;  // a third click starts again
    } else {
      Q.haveLast = true;
      Q.lastCol = col;
      Q.lastRow = row;
      Q.lastMs = now;
    }
  }
  if (Q.count == QueueSize) return;  // a full queue drops what comes: the mouse is no key
  Q.events[(Q.head + Q.count) % QueueSize] = MouseEvent{action, col, row};
  ++Q.count;
}

bool MousePending() { return Q.count > 0; }

bool MouseTake(MouseEvent& event) {
  if (Q.count == 0) return false;
  event = Q.events[Q.head];
  Q.head = (Q.head + 1) % QueueSize;
  --Q.count;
  return true;
}

void MouseFlush() {
  Q.head = 0;
  Q.count = 0;
}

void MouseForgetClick() { Q.haveLast = false; }
