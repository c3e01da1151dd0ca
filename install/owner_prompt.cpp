#include "install/owner_prompt.h"

#include "common/globals.h"
#include "platform/runtime/console.h"
#include "screen/put_text.h"

namespace {
constexpr std::size_t MaxOwnerName = 20;

// Clears the window lines from..to (from 1), the ones an earlier attempt used.
void ClearLines(int from, int to) {
  for (int y = from < 1 ? 1 : from; y <= to; ++y) {
    ConsoleGotoXY(1, y);
    ConsoleClearToEol();
  }
}
}  // namespace

void AskOwnerName() {
  OwnerName.Clear();
  ConsoleWriteLn();
  int column = ConsoleWhereX();
  int row = ConsoleWhereY();
  int usedTop = row, usedBottom = row;  // window lines the last attempt left behind
  do {
    // The block's own three lines are cleared as they are drawn; the others in the
    // installer's blank, yellow.
    ConsoleSetAttr(AttrYellow);
    ClearLines(usedTop, row - 1);
    ClearLines(row + 3, usedBottom);
    ConsoleGotoXY(column, row);
    ConsoleSetAttr(AttrGreen);
    ConsoleWrite("Please enter your name (20 characters maximum).");
    ConsoleClearToEol();
    ConsoleSetAttr(AttrYellow);
    // The ruler is as wide as the longest name, so the operator sees where it ends.
    ConsoleWrite(
        "\r\n \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    ConsoleClearToEol();
    ConsoleWrite("\r\n: ");
    ConsoleClearToEol();
    ConsoleGotoXY(3, ConsoleWhereY());
    ConsoleSetAttr(AttrWhite);
    SetCursorVisible(true);
    long scrolledBefore = ConsoleScrolledLines();
    OwnerName = Text255(ConsoleReadLine());
    SetCursorVisible(false);
    // A long name wraps onto further lines, and at the window's foot scrolls the block up.
    auto scrolled = static_cast<int>(ConsoleScrolledLines() - scrolledBefore);
    usedTop = row - scrolled;
    usedBottom = ConsoleWhereY() - 1;  // Enter left the cursor on the line below
  } while (OwnerName.Length() > MaxOwnerName);
}
