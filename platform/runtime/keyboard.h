// Waiting for keys: the run-time's side of the BIOS keyboard. Keys come either from the
// terminal (through the presenter) or from an unattended key script.
#pragma once

#include <vector>

#include "platform/dos/bios_keyboard.h"
#include "platform/runtime/key_script.h"

// Where keys come from.
void KeyboardUseScript(std::vector<ScriptItem> items);
void KeyboardUseTerminal();
bool KeyboardHasScript();

// True when a key is in the buffer (typed-ahead script items arrive on this look).
bool KeyboardPeek();
// Takes the next key word, blocking until there is one. A real wait takes a snapshot and
// presents what changed first.
KeyWord KeyboardRead();
// Waits like KeyboardRead, but a mouse event ends the wait too: true when one is queued (take
// it with MouseTake), false when a key or Ctrl-Break is there to read. A plain KeyboardRead
// drops mouse events instead.
bool KeyboardWaitKeyOrMouse();
