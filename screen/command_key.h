// One key as a command code: letters 1-26 in either case, extended keys their scan code.
#pragma once

#include <cstdint>

constexpr std::uint16_t CommandEnter = 0;
constexpr std::uint16_t CommandSpace = 32;
constexpr std::uint16_t CommandEscape = 254;
// Scan codes of the extended keys that the menus move with.
constexpr std::uint16_t CommandUp = 72;
constexpr std::uint16_t CommandDown = 80;

std::uint16_t ReadCommandKey();
// One key read whole, for a "strike a key" wait: an extended key's scan code is read too, so
// that nothing is left for the next read. The key's character, 0 for an extended key.
std::uint8_t ReadWholeKey();
// Whether the key that the last ReadCommandKey read was an extended key (F1 and '{' give
// the same code).
extern bool CommandKeyWasExtended;
