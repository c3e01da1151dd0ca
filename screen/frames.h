// Runs of one character, single-line boxes and cleared panels.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

Text255 RepeatChar(char ch, int count);
void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
               std::uint8_t attr);
void ClearPanel(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
