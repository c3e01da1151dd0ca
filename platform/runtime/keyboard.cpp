/*
 * Fills the BIOS key buffer and the mouse queue from a parsed script or from the terminal, and
 * blocks readers until something is there. Typed-ahead items go in when the program looks for a
 * key or begins a read, while an ordinary item is held back until Wait, so that a script answers
 * the program's waits one after another. Choosing a source also discards keys and mouse events
 * left from the previous one.
 */
#include "platform/runtime/keyboard.h"

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/mouse.h"
#include "platform/runtime/display_updates.h"
#include "platform/runtime/key_script.h"
#include "platform/runtime/program_exit.h"
#include "platform/runtime/snapshot.h"
#include "platform/terminal/presenter.h"

namespace {

std::vector<ScriptItem> Script;
std::size_t ScriptPos = 0;
bool HaveScript = false;

void Deliver(const ScriptItem& item) {
  if (item.ctrlBreak) BiosKeyboardRaiseBreak();
  if (item.click) MousePush(MouseAction::Click, item.col, item.row);
  for (KeyWord k : item.keys) BiosKeyboardPush(k);
}

// Delivers the typed-ahead items that are next in the script.
void DeliverAhead() {
  while (HaveScript && ScriptPos < Script.size() && Script[ScriptPos].ahead) Deliver(Script[ScriptPos++]);
}

void DeliverNextItem() {
  if (ScriptPos >= Script.size()) {
    HostFailure(ExitNoInput, "kxsetup: the key script ran out while the program waits for a key");
  }
  Deliver(Script[ScriptPos++]);
}

bool KeyReady() { return !BiosKeyboardBufferEmpty() || BiosKeyboardBreakPending(); }

// The program really waits here, until a key (or, when it asks for them, a mouse event).
void Wait(bool mouse) {
  SnapshotKeyWait();
  DisplayUpdateNow();
  if (HaveScript) {
    for (;;) {
      // An item may leave nothing to read, such as an empty [] group, so the loop goes on until
      // one does or DeliverNextItem finds the script used up.
      DeliverNextItem();
      if (KeyReady() || (mouse && MousePending())) return;
      MouseFlush();  // a click where the program reads no mouse: nothing happens
    }
  }
  if (!PresenterActive()) {
    HostFailure(ExitNoInput, "kxsetup: no terminal and no key script to read keys from");
  }
  for (;;) {
    PresenterPollInput(-1);
    if (KeyReady() || (mouse && MousePending())) return;
    MouseFlush();
  }
}

}  // namespace

void KeyboardUseScript(std::vector<ScriptItem> items) {
  Script = std::move(items);
  ScriptPos = 0;
  HaveScript = true;
  BiosKeyboardResetBuffer();
  MouseFlush();
}

void KeyboardUseTerminal() {
  Script.clear();
  ScriptPos = 0;
  HaveScript = false;
  BiosKeyboardResetBuffer();
  MouseFlush();
}

bool KeyboardHasScript() { return HaveScript; }

bool KeyboardPeek() {
  // Ordinary script items are not delivered here, so a program that merely polls sees no key from
  // them.
  if (BiosKeyboardBufferEmpty()) {
    if (HaveScript) {
      DeliverAhead();
    } else if (PresenterActive()) {
      PresenterPollInput(0);
    }
  }
  return KeyReady();
}

KeyWord KeyboardRead() {
  if (!KeyReady() && HaveScript) DeliverAhead();
  MouseFlush();
  if (!KeyReady()) Wait(false);
  MouseFlush();
  MouseForgetClick();
  // A pending break goes before buffered keys, and no key is popped for it.
  if (BiosKeyboardBreakPending()) return CtrlBreakKey;
  return BiosKeyboardPop();
}

bool KeyboardWaitKeyOrMouse() {
  if (!KeyReady() && !MousePending() && HaveScript) DeliverAhead();
  if (!KeyReady() && !MousePending()) Wait(true);
  // A key wins when both are waiting; the mouse event then stays queued.
  return !KeyReady() && MousePending();
}
