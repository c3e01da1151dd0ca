#include "screen/key_help.h"

#include <cstdint>

#include "common/text.h"
#include "platform/runtime/console.h"
#include "screen/command_key.h"
#include "screen/frames.h"
#include "screen/put_text.h"
#include "screen/save_stack.h"

namespace {
// White on red, the colour of the drive table builder's help.
constexpr std::uint8_t AttrHelp = 0x4F;
constexpr std::string_view Closing = "Any key closes this help.";
constexpr int KeysGap = 2;
constexpr int InnerMax = 76;

int Widest(const KeyHelpLine* lines, int count, bool keys) {
  std::size_t w = 0;
  for (int i = 0; i < count; ++i) {
    std::size_t n = keys ? lines[i].keys.size() : lines[i].what.size();
    if (n > w) w = n;
  }
  return static_cast<int>(w);
}

// One line of the panel's inside: a blank, the text, blanks to the inner width.
void PutLine(std::string_view text, int column, int row, int inner) {
  Text255 line(" ");
  line.Append(text);
  while (static_cast<int>(line.Length()) < inner) line.Append(' ');
  line.Truncate(static_cast<std::size_t>(inner));
  PutText(line, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), AttrHelp);
}
}  // namespace

void ShowKeyHelp(std::string_view title, const KeyHelpLine* lines, int count, int keepRow) {
  if (count > KeyHelpLinesMax) count = KeyHelpLinesMax;
  int keysWidth = Widest(lines, count, true);
  int inner = 1 + keysWidth + KeysGap + Widest(lines, count, false) + 1;
  int least = static_cast<int>(Closing.size() > title.size() + 4 ? Closing.size() : title.size() + 4) + 2;
  if (inner < least) inner = least;
  if (inner > InnerMax) inner = InnerMax;
  int x1 = (80 - (inner + 2)) / 2 + 1;
  int height = count + 4;  // edges, the lines, a blank line and the closing line
  int y1 = (25 - height) / 2 + 1;
  if (keepRow >= y1 && keepRow < y1 + height) {
    y1 = keepRow + 2 + height - 1 <= 24 ? keepRow + 2 : keepRow - 1 - height;
    if (y1 < 1) y1 = 1;
  }

  SavedScreen saved = nullptr;
  SaveScreen(saved);
  DrawFrame(static_cast<std::uint8_t>(x1), static_cast<std::uint8_t>(y1),
            static_cast<std::uint8_t>(x1 + inner + 1), static_cast<std::uint8_t>(y1 + height - 1), title,
            AttrHelp);
  int row = y1 + 1;
  for (int i = 0; i < count; ++i, ++row) {
    Text255 text(lines[i].keys);
    while (static_cast<int>(text.Length()) < keysWidth + KeysGap) text.Append(' ');
    text.Append(lines[i].what);
    PutLine(text, x1 + 1, row, inner);
  }
  PutLine({}, x1 + 1, row++, inner);
  Text255 closing;
  while (static_cast<int>(closing.Length() + Closing.size()) < inner - 1) closing.Append(' ');
  closing.Append(Closing);
  PutLine(closing.View().substr(1), x1 + 1, row, inner);
  // Any key closes it; an extended key is read whole so that nothing is left for the place
  // the help was asked from.
  ReadWholeKey();
  RestoreScreen(saved);
}
