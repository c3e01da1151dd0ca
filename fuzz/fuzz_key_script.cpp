// The key script parser on arbitrary text: it accepts or refuses, never crashes, and every
// key it produces is a real key word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/dos/bios_keyboard.h"
#include "platform/runtime/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptItem> items;
  std::string error;
  if (ParseKeyScript(script, items, error)) {
    for (const ScriptItem& item : items) {
      if (item.keys.empty() && !item.ctrlBreak && !item.ahead && !item.click) std::abort();
      if (item.click && (item.ahead || item.col < 1 || item.col > 80 || item.row < 1 || item.row > 50))
        std::abort();
      for (KeyWord k : item.keys) {
        if (k == 0) std::abort();
      }
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
