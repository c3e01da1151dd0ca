#include "install/welcome.h"

#include <cstdint>

#include "common/globals.h"
#include "install/owner_prompt.h"
#include "platform/runtime/console.h"
#include "screen/frames.h"
#include "screen/put_text.h"

Text255 SourceDir;

namespace {
// One answer key, upper-cased. An extended key is read whole, so that its scan code is not
// left over for the next question; it counts as no letter at all.
char ReadAnswerKey() {
  std::uint8_t ch = ConsoleReadKey();
  if (ch == 0) {
    ConsoleReadKey();
    return 0;
  }
  if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
  return static_cast<char>(ch);
}

void ShowNotice() {
  PutText("This version of Kravix! Zumek is FREE!  You may use it for as long as  you", 4, 7, 0x0A);
  PutText("FREE", 37, 7, 0x0F);
  PutText("wish and pass it around to other BBSes, your friends and associates.", 4, 8, 0x0A);
  PutText("In fact, you can make money by passing this program on to others! Read the", 4, 10, 0x0A);
  PutText("file  KXBUCKS  located in the  ZUMK\\DOCS  directory for further details!", 4, 11, 0x0A);
  PutText("KXBUCKS", 10, 11, 0x0E);
  PutText("ZUMK\\DOCS", 35, 11, 0x0E);
  PutText("Install Kravix! Zumek (Y/n) ", 4, 13, 0x0A);
}

// The final question, placed after the path it asks about.
char AskConfirmation() {
  Text255 shown(TargetPath);
  shown.Truncate(shown.Length() - 1);
  PutText("Install Kravix! in ", 4, 9, AttrYellow);
  PutText(shown, 23, 9, AttrWhite);
  PutText(" (Y/n or Q = Quit) ", static_cast<std::uint8_t>(22 + TargetPath.Length()), 9, AttrYellow);
  ConsoleGotoXY(40 + static_cast<int>(TargetPath.Length()), 3);
  ConsoleClearToEol();
  char answer = ReadAnswerKey();
  SetCursorVisible(false);
  return answer;
}
}  // namespace

void AskInstall() {
  ConsoleSetAttr(AttrYellow);
  ClearPanel(2, 6, 79, 22);
  ConsoleWindow(3, 7, 78, 21);
  ConsoleClearWindow();
  ShowNotice();
  ConsoleGotoXY(31, 7);
  ConsoleClearToEol();
  if (ReadAnswerKey() == 'N') return;
  ConsoleSetAttr(AttrWhite);
  ConsoleWriteLn("Y");
  for (;;) {
    AskOwnerName();
    if (OwnerName.Empty()) return;
    AskTargetDrive();
    TargetPath.Append('\\');
    char answer = AskConfirmation();
    if (answer == 'N') {
      ConsoleWriteLn();
      continue;
    }
    if (answer == 'Q') return;
    // The attribute is still the light grey that the drive question left.
    ConsoleWriteLn("Y");
    HomeDir = TargetPath;
    ConsoleGotoXY(1, 4);
    return;
  }
}

void AskTargetDrive() {
  ConsoleClearWindow();
  PutText("Pressing ", 4, 7, 0x0A);
  PutText("[", 13, 7, 0x0C);
  PutText("Enter \x11\xC4\xD9", 14, 7, 0x0F);
  PutText("]", 23, 7, 0x0C);
  PutText(" is the same as typing ", 24, 7, 0x0A);
  PutText(std::string_view(SourceDir.View().substr(0, 1)), 47, 7, 0x0F);
  PutText("Please enter the drive where Kravix! Zumek is to be installed:", 4, 8, 0x0E);
  ConsoleGotoXY(65, 2);
  TargetPath.Clear();
  char key = ReadAnswerKey();
  ConsoleSetAttr(0x07);
  // No test that the drive exists: a wrong letter is found out when the first file is made.
  char drive = (key >= 'A' && key <= 'Z') ? key : static_cast<char>(SourceDir.At(0));
  PutText(std::string_view(&drive, 1), 67, 8, AttrWhite);
  TargetPath.Append(drive);
  TargetPath.Append(":\\ZUMK");
}
