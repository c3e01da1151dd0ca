#include "platform/dos/bios_keyboard.h"

#include <csignal>
#include <deque>

namespace {

std::deque<KeyWord> Buffer;
volatile std::sig_atomic_t BreakFlag = 0;

}  // namespace

void KeyboardPush(KeyWord k) { Buffer.push_back(k); }
bool KeyboardBufferEmpty() { return Buffer.empty(); }
KeyWord KeyboardPop() {
  KeyWord k = Buffer.front();
  Buffer.pop_front();
  return k;
}
void KeyboardFlushBuffer() { Buffer.clear(); }

void KeyboardRaiseBreak() { BreakFlag = 1; }
bool KeyboardBreakPending() { return BreakFlag != 0; }
bool KeyboardTakeBreak() {
  if (BreakFlag == 0) return false;
  BreakFlag = 0;
  return true;
}

void KeyboardResetBuffer() {
  Buffer.clear();
  BreakFlag = 0;
}
