// Placed text straight into video memory, and the hardware cursor's visibility.
#pragma once

#include <cstdint>
#include <string_view>

// Stores the text's cells from (column, row), one per display retrace; ignores the console.
void PutText(std::string_view text, std::uint8_t column, std::uint8_t row, std::uint8_t attr);
void SetCursorVisible(bool visible);
