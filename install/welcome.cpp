#include "install/welcome.h"

#include <cstdint>

#include "common/globals.h"
#include "install/owner_prompt.h"
#include "platform/dos/bios_keyboard.h"
#include "platform/runtime/console.h"
#include "screen/frames.h"
#include "screen/key_help.h"
#include "screen/put_text.h"

Text255 SourceDir;

namespace {
enum class Answer { Go, No, Again, Quit, Letter, Help };
enum class KeyKind { Char, Letter, Scan, Other };

// What the keys do at one of the one-key questions: the question looks its key up in its
// table, and its help is drawn from the same table. The first line that fits a key counts;
// Other fits every key, so it comes last.
struct AnswerKey {
  KeyKind kind;
  std::uint8_t code;  // the upper-case character, or the scan code of an extended key
  Answer answer;
  std::string_view keys;
  std::string_view what;
};

constexpr AnswerKey InstallKeys[] = {
    {KeyKind::Char, 'N', Answer::No, "N", "does not install: back to the menu"},
    {KeyKind::Scan, Scan::F1, Answer::Help, "F1", "shows this help"},
    {KeyKind::Other, 0, Answer::Go, "any other key", "goes on to the owner's name"},
};

constexpr AnswerKey DriveKeys[] = {
    {KeyKind::Letter, 0, Answer::Letter, "A to Z", "installs on that drive, in \\ZUMK at its root"},
    {KeyKind::Scan, Scan::F1, Answer::Help, "F1", "shows this help"},
    {KeyKind::Other, 0, Answer::Go, "any other key", "the drive of the work directory (Enter, say)"},
};

constexpr AnswerKey ConfirmKeys[] = {
    {KeyKind::Char, 'N', Answer::Again, "N", "asks for the name and the drive again"},
    {KeyKind::Char, 'Q', Answer::Quit, "Q", "does not install: back to the menu"},
    {KeyKind::Scan, Scan::F1, Answer::Help, "F1", "shows this help"},
    {KeyKind::Other, 0, Answer::Go, "any other key", "installs there"},
};

bool Fits(const AnswerKey& k, std::uint8_t ch, std::uint8_t scan) {
  switch (k.kind) {
    case KeyKind::Char: return ch != 0 && ch == k.code;
    case KeyKind::Letter: return ch >= 'A' && ch <= 'Z';
    case KeyKind::Scan: return ch == 0 && scan == k.code;
    case KeyKind::Other: return true;
  }
  return false;
}

template <std::size_t N>
void ShowAnswerHelp(const AnswerKey (&keys)[N]) {
  // The question stays in sight: it is on the console cursor's row.
  ShowKeyHelpOf("Keys of this question", keys, ConsoleWindowTop() + ConsoleWhereY() - 1);
}

// One answer key, upper-cased (only a to z change), and what it means at this question;
// F1 shows the question's help and reads again. An extended key is read whole, so that its
// scan code is not left over for the next question.
template <std::size_t N>
Answer ReadAnswer(const AnswerKey (&keys)[N], char& key) {
  for (;;) {
    std::uint8_t ch = ConsoleReadKey();
    std::uint8_t scan = ch == 0 ? ConsoleReadKey() : 0;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
    key = static_cast<char>(ch);
    for (const AnswerKey& k : keys) {
      if (!Fits(k, ch, scan)) continue;
      if (k.answer != Answer::Help) return k.answer;
      ShowAnswerHelp(keys);
      break;
    }
  }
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
Answer AskConfirmation() {
  Text255 shown(TargetPath);
  shown.Truncate(shown.Length() - 1);
  PutText("Install Kravix! in ", 4, 9, AttrYellow);
  PutText(shown, 23, 9, AttrWhite);
  PutText(" (Y/n or Q = Quit) ", static_cast<std::uint8_t>(22 + TargetPath.Length()), 9, AttrYellow);
  ConsoleGotoXY(40 + static_cast<int>(TargetPath.Length()), 3);
  ConsoleClearToEol();
  char key = 0;
  Answer answer = ReadAnswer(ConfirmKeys, key);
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
  char key = 0;
  if (ReadAnswer(InstallKeys, key) == Answer::No) return;
  ConsoleSetAttr(AttrWhite);
  ConsoleWriteLn("Y");
  for (;;) {
    AskOwnerName();
    if (OwnerName.Empty()) return;
    AskTargetDrive();
    TargetPath.Append('\\');
    Answer answer = AskConfirmation();
    if (answer == Answer::Again) {
      ConsoleWriteLn();
      continue;
    }
    if (answer == Answer::Quit) return;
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
  char key = 0;
  Answer answer = ReadAnswer(DriveKeys, key);
  ConsoleSetAttr(0x07);
  // No test that the drive exists: a wrong letter is found out when the first file is made.
  char drive = answer == Answer::Letter ? key : static_cast<char>(SourceDir.At(0));
  PutText(std::string_view(&drive, 1), 67, 8, AttrWhite);
  TargetPath.Append(drive);
  TargetPath.Append(":\\ZUMK");
}
