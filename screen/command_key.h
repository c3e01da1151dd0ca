// One key as a command code: letters 1-26, Enter 0, Escape 254, extended keys their scan code.
#pragma once

#include <cstdint>

std::uint16_t ReadCommandKey();
