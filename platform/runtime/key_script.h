// Unattended key scripts: the items of KXSETUP_KEYS or the file KXSETUP_KEYFILE names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/bios_keyboard.h"

// One parsed item of a key script: its keys, and whether they are typed ahead. A Click item
// is a mouse click at a screen position (column and row from 1).
struct ScriptItem {
  std::vector<KeyWord> keys;
  bool ahead = false;
  bool ctrlBreak = false;
  bool click = false;
  int col = 0, row = 0;
};

// Parses a key script; false with a message for a malformed one.
bool ParseKeyScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error);
