#include "screen/command_key.h"

#include "platform/runtime/console.h"

std::uint16_t ReadCommandKey() {
  std::uint8_t c = ConsoleReadKey();
  if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
  if (c == 27) return 254;
  if (c == 0) return ConsoleReadKey();
  if (c == 13) return 0;
  if (c == 32) return 32;
  return static_cast<std::uint8_t>(c - 64);
}
