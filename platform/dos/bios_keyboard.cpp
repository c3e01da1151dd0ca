/*
 * Keeps waiting keys in a first-in, first-out queue and Ctrl-Break in a separate flag, so flushing
 * the keys leaves a pending break raised.
 */
#include "platform/dos/bios_keyboard.h"

#include <csignal>
#include <deque>

namespace {

std::deque<KeyWord> Buffer;
// Of a type that a signal handler may set.
volatile std::sig_atomic_t BreakFlag = 0;

}  // namespace

void BiosKeyboardPush(KeyWord k) { Buffer.push_back(k); }
bool BiosKeyboardBufferEmpty() { return Buffer.empty(); }
KeyWord BiosKeyboardPop() {
  // Undefined on an empty queue, so callers test first.
  KeyWord k = Buffer.front();
  Buffer.pop_front();
  return k;
}
void BiosKeyboardFlushBuffer() { Buffer.clear(); }

void BiosKeyboardRaiseBreak() { BreakFlag = 1; }
bool BiosKeyboardBreakPending() { return BreakFlag != 0; }
bool BiosKeyboardTakeBreak() {
  if (BreakFlag == 0) return false;
  BreakFlag = 0;
  return true;
}

void BiosKeyboardResetBuffer() {
  Buffer.clear();
  BreakFlag = 0;
}
