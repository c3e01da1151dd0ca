#include "platform/runtime/keyboard.h"

#include "platform/dos/bios_keyboard.h"
#include "platform/runtime/key_script.h"
#include "platform/runtime/present.h"
#include "platform/runtime/program_exit.h"
#include "platform/runtime/snapshot.h"
#include "platform/terminal/presenter.h"

namespace {

std::vector<ScriptItem> Script;
std::size_t ScriptPos = 0;
bool HaveScript = false;

// Delivers the typed-ahead items that are next in the script.
void DeliverAhead() {
  while (HaveScript && ScriptPos < Script.size() && Script[ScriptPos].ahead) {
    const ScriptItem& item = Script[ScriptPos++];
    if (item.ctrlBreak) KeyboardRaiseBreak();
    for (KeyWord k : item.keys) KeyboardPush(k);
  }
}

void DeliverNextItem() {
  if (ScriptPos >= Script.size()) {
    HostFailure(ExitNoInput, "kxsetup: the key script ran out while the program waits for a key");
  }
  const ScriptItem& item = Script[ScriptPos++];
  if (item.ctrlBreak) KeyboardRaiseBreak();
  for (KeyWord k : item.keys) KeyboardPush(k);
}

}  // namespace

void KeyboardUseScript(std::vector<ScriptItem> items) {
  Script = std::move(items);
  ScriptPos = 0;
  HaveScript = true;
  KeyboardResetBuffer();
}

void KeyboardUseTerminal() {
  Script.clear();
  ScriptPos = 0;
  HaveScript = false;
  KeyboardResetBuffer();
}

bool KeyboardHasScript() { return HaveScript; }

bool KeyboardPeek() {
  if (KeyboardBufferEmpty()) {
    if (HaveScript) {
      DeliverAhead();
    } else if (PresenterActive()) {
      PresenterPollInput(0);
    }
  }
  return !KeyboardBufferEmpty() || KeyboardBreakPending();
}

KeyWord KeyboardRead() {
  if (KeyboardBufferEmpty() && !KeyboardBreakPending()) {
    if (HaveScript) DeliverAhead();
  }
  if (KeyboardBufferEmpty() && !KeyboardBreakPending()) {
    // The program really waits here.
    SnapshotKeyWait();
    PresentNow();
    if (HaveScript) {
      DeliverNextItem();
    } else if (PresenterActive()) {
      while (KeyboardBufferEmpty() && !KeyboardBreakPending()) PresenterPollInput(-1);
    } else {
      HostFailure(ExitNoInput, "kxsetup: no terminal and no key script to read keys from");
    }
  }
  if (KeyboardBreakPending()) return CtrlBreakKey;
  return KeyboardPop();
}
