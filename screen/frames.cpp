/*
 * Builds the top and bottom of a box as whole texts and its sides cell by cell, all stored with
 * PutText; corners are 1-based and belong to the box. ClearPanel blanks the inside through a
 * console window.
 */
#include "screen/frames.h"

#include "platform/runtime/console.h"
#include "screen/put_text.h"

namespace {
constexpr char TopLeft = '\xDA', TopRight = '\xBF', BottomLeft = '\xC0', BottomRight = '\xD9';
constexpr char Horizontal = '\xC4', Vertical = '\xB3';
}  // namespace

// A count of zero or less gives an empty text, and a long one stops at the capacity.
Text255 RepeatChar(char ch, int count) {
  Text255 t;
  for (int i = 0; i < count && t.Length() < Text255::Capacity(); ++i) t.Append(ch);
  return t;
}

void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
               std::uint8_t attr) {
  Text255 edge;
  edge.Append(TopLeft);
  edge.Append(RepeatChar(Horizontal, x2 - x1 - 1));
  edge.Append(TopRight);
  PutText(edge, x1, y1, attr);
  // Written over the finished edge, the title takes its length plus four columns and is not cut to
  // the box.
  if (!title.empty()) {
    PutText(Concat({"\xAE ", title, " \xAF"}), static_cast<std::uint8_t>(x1 + 1), y1, attr);
  }
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    PutText(std::string_view(&Vertical, 1), x1, static_cast<std::uint8_t>(row), attr);
    PutText(std::string_view(&Vertical, 1), x2, static_cast<std::uint8_t>(row), attr);
  }
  edge.Clear();
  edge.Append(BottomLeft);
  edge.Append(RepeatChar(Horizontal, x2 - x1 - 1));
  edge.Append(BottomRight);
  PutText(edge, x1, y2, attr);
}

void ClearPanel(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  DrawFrame(x1, y1, x2, y2, {}, 0x07);
  ConsoleWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  ConsoleClearWindow();
  // The window ends as the full 80 by 25, whatever it was before.
  ConsoleWindow(1, 1, 80, 25);
}
