#include "screen/command_key.h"

#include "platform/runtime/console.h"

namespace {
constexpr std::uint8_t CharExtended = 0;  // the next read is the extended key's scan code
constexpr std::uint8_t CharEnter = 13;
constexpr std::uint8_t CharEscape = 27;
constexpr std::uint8_t CharSpace = 32;
}  // namespace

bool CommandKeyWasExtended = false;

std::uint8_t ReadWholeKey() {
  std::uint8_t c = ConsoleReadKey();
  if (c == CharExtended) ConsoleReadKey();
  return c;
}

std::uint16_t ReadCommandKey() {
  std::uint8_t c = ConsoleReadKey();
  CommandKeyWasExtended = c == CharExtended;
  if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
  if (c == CharEscape) return CommandEscape;
  if (c == CharExtended) return ConsoleReadKey();
  if (c == CharEnter) return CommandEnter;
  if (c == CharSpace) return CommandSpace;
  // 'A' is 1; any other key wraps round the byte as it comes ('0' is 240, '?' 255).
  return static_cast<std::uint8_t>(c - ('A' - 1));
}
