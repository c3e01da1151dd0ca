// Handle of one saved copy of the upper 25 rows; null when nothing is held.
#pragma once

#include <cstdint>

using SavedScreen = std::uint8_t*;
