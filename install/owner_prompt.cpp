#include "install/owner_prompt.h"

#include "common/globals.h"
#include "platform/runtime/console.h"
#include "screen/put_text.h"

namespace {
constexpr std::size_t MaxOwnerName = 20;
}  // namespace

void AskOwnerName() {
  OwnerName.Clear();
  ConsoleWriteLn();
  int column = ConsoleWhereX();
  int row = ConsoleWhereY();
  do {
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
    OwnerName = Text255(ConsoleReadLine());
    SetCursorVisible(false);
  } while (OwnerName.Length() > MaxOwnerName);
}
