/*
 * Queues key words for the program and hands them out in order, drawing them from a parsed script
 * when one is set and otherwise by polling the presenter. Script items marked as typed ahead enter
 * the queue on a peek or read that finds it empty, while the others wait until a read has nothing
 * left to give. A break is a separate flag that outranks queued keys.
 */
#include "platform/keyboard.h"

#include <csignal>
#include <deque>

#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/snapshot.h"

namespace {

std::deque<KeyWord> Buffer;
std::vector<ScriptItem> Script;
std::size_t ScriptPos = 0;
bool HaveScript = false;
volatile std::sig_atomic_t BreakFlag = 0;

// Delivers the typed-ahead items that are next in the script.
void DeliverAhead() {
  // For an ahead item A followed by a plain item B, a peek queues A; once A is read, peeking stays
  // false until a read asks for B.
  while (HaveScript && ScriptPos < Script.size() && Script[ScriptPos].ahead) {
    const ScriptItem& item = Script[ScriptPos++];
    if (item.ctrlBreak) KeyboardRaiseBreak();
    for (KeyWord k : item.keys) Buffer.push_back(k);
  }
}

void DeliverNextItem() {
  if (ScriptPos >= Script.size()) {
    HostFailure(ExitNoInput, "kxsetup: the key script ran out while the program waits for a key");
  }
  const ScriptItem& item = Script[ScriptPos++];
  if (item.ctrlBreak) KeyboardRaiseBreak();
  for (KeyWord k : item.keys) Buffer.push_back(k);
}

}  // namespace

void KeyboardUseScript(std::vector<ScriptItem> items) {
  Script = std::move(items);
  ScriptPos = 0;
  HaveScript = true;
  Buffer.clear();
  BreakFlag = 0;
}

void KeyboardUseTerminal() {
  Script.clear();
  ScriptPos = 0;
  HaveScript = false;
  Buffer.clear();
  BreakFlag = 0;
}

bool KeyboardHasScript() { return HaveScript; }

bool KeyboardPeek() {
  if (Buffer.empty()) {
    if (HaveScript) {
      DeliverAhead();
    } else if (PresenterActive()) {
      PresenterPollInput(0);
    }
  }
  return !Buffer.empty() || BreakFlag != 0;
}

KeyWord KeyboardRead() {
  // Typed-ahead keys come first so that they cause no wait snapshot.
  if (Buffer.empty() && BreakFlag == 0) {
    if (HaveScript) DeliverAhead();
  }
  if (Buffer.empty() && BreakFlag == 0) {
    // The program really waits here.
    SnapshotKeyWait();
    PresentNow();
    if (HaveScript) {
      DeliverNextItem();
    } else if (PresenterActive()) {
      while (Buffer.empty() && BreakFlag == 0) PresenterPollInput(-1);
    } else {
      HostFailure(ExitNoInput, "kxsetup: no terminal and no key script to read keys from");
    }
  }
  // The flag stays set here, so each read returns 0 until KeyboardTakeBreak clears it; keys
  // already queued survive.
  if (BreakFlag != 0) return CtrlBreakKey;
  KeyWord k = Buffer.front();
  Buffer.pop_front();
  return k;
}

void KeyboardPush(KeyWord k) { Buffer.push_back(k); }
void KeyboardFlushBuffer() { Buffer.clear(); }

void KeyboardRaiseBreak() { BreakFlag = 1; }
bool KeyboardBreakPending() { return BreakFlag != 0; }
bool KeyboardTakeBreak() {
  if (BreakFlag == 0) return false;
  BreakFlag = 0;
  return true;
}
